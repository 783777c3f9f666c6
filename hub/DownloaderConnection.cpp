#include "hub/DownloaderConnection.h"

#include "hub/CDataSource.h"
#include "hub/VYXHubDatabase.h"
#include "hub/VYXHubDownloader.h"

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

    DownloaderConnection::DownloaderConnection (AlertSink alerts)
    {
        auto* downloader = VYXHubDownloader::getInstance();
        downloader->setFeedLookup (lookUpInstallerSource);
        downloader->setAlertSink (std::move (alerts));
    }

    DownloaderConnection::~DownloaderConnection()
    {
        if (auto* downloader = VYXHubDownloader::getInstanceWithoutCreating())
        {
            downloader->setFeedLookup (nullptr);
            downloader->setAlertSink (nullptr);
        }
    }
}
