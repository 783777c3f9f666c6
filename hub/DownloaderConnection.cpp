/*
 * Ties the download manager singleton to the hub database's feed while a connection lives, and
 * defines the lookup it installs. Each constructor installs the lookup and the sink and records
 * itself in current; a destructor undoes both only while it is still current.
 */
#include "hub/DownloaderConnection.h"

#include "hub/VYXHubDatabase.h"
#include "hub/downloads/VYXHubDownloader.h"
#include "hub/feed/CDataSource.h"

namespace hub
{
    InstallerSource lookUpInstallerSource (const juce::String& title)
    {
        const auto* database = VYXHubDatabase::getInstance();
        const auto key = title.toStdString();
        const auto value = [&] (const char* which)
        {
            const auto text = database->getFeedValueForTitle (key, which);
            return juce::String::fromUTF8 (text.data(), (int) text.size());
        };

        return { value (DataSourceItemKeyURL), value (DataSourceItemKeySize) };
    }

    namespace
    {
        // The connection made last; an earlier one going leaves it in place.
        const DownloaderConnection* current = nullptr;
    }

    DownloaderConnection::DownloaderConnection (AlertSink alerts)
    {
        auto* downloader = VYXHubDownloader::getInstance();
        downloader->setFeedLookup (lookUpInstallerSource);
        downloader->setAlertSink (std::move (alerts));
        current = this;
    }

    DownloaderConnection::~DownloaderConnection()
    {
        // With A made and then B, ending A changes nothing; ending B then clears both settings.
        if (current != this)
            return;

        current = nullptr;

        // Not creating one here leaves an already deleted downloader deleted.
        if (auto* downloader = VYXHubDownloader::getInstanceWithoutCreating())
        {
            downloader->setFeedLookup (nullptr);
            downloader->setAlertSink (nullptr);
        }
    }
}
