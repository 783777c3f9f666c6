#pragma once

#include "catalogue/InstalledPackageDatabase.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

// One plug-in item the hub shows: owned through the account, or offered as a
// demo. Entries are made by a database pass and read-only once published.
struct HubEntry
{
    enum class Kind : std::int32_t
    {
        Owned = 0,   // category "plugins"
        Demo = 2     // category "demos"
    };

    Kind kind = Kind::Demo;
    std::int32_t pluginRow = -1;                         // index of its kPlugins row
    std::unique_ptr<InstalledPackageDatabase> package;   // detected when the entry was made; never null
    std::string title;                                   // the row's title (UTF-8), the entry's key for downloads
    std::int32_t itemId = -1;                            // the row's item id; unique among the entries
};

// "demos" or "plugins" with the indices of its entries, ascending.
struct HubCategory
{
    std::string name;
    std::vector<std::int32_t> entryIndices;
};

namespace hub
{
    // What one pass builds and hands to the message thread whole: the entries
    // in ascending item id and the two categories that index them.
    struct HubModel
    {
        std::vector<HubEntry> entries;
        std::vector<HubCategory> categories;
    };
}
