#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace standin
{
    // One item of an appcast as the stand-in writes it.
    struct FeedItem
    {
        std::string title;
        std::string category;        // "Windows" for the hub's platform
        std::string version;         // enclosure "sparkle:version"
        std::string url;             // enclosure "url"
        std::uint64_t length = 0;    // enclosure "length"
        std::string descriptionEn;   // description lang="en"
        std::string descriptionJa;   // description lang="ja"
        std::string pubDate;
    };

    // An RSS 2.0 appcast holding the items in order (texts escaped).
    std::string renderFeed (const std::vector<FeedItem>& items);

    // The 29 plug-in titles the hub knows, in its own table's order.
    const std::vector<std::string>& getPluginTitles();
}
