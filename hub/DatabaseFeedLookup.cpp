// The download manager's lookup in the hub database lives with the database:
// the downloads know nothing of it.
#include "hub/VYXHubDatabase.h"
#include "hub/downloads/VYXHubDownloader.h"
#include "hub/feed/CDataSource.h"

hub::InstallerSource VYXHubDownloader::lookUpInDatabase (const juce::String& title)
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
