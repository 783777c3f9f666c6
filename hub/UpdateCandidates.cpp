/*
 * Collects the titles a bulk update downloads, walking the published "plugins" category in order.
 * Entries that are not Owned, are browser-only, or lack a package are skipped. The rest are kept
 * when not installed or when the package compares against the feed's version with a result of 1.
 */
#include "hub/UpdateCandidates.h"

#include "hub/VYXHubDatabase.h"
#include "hub/feed/CDataSource.h"

namespace hub
{
    bool isBrowserOnlyTitle (const std::string& title)
    {
        return title == "VELM Pocketry 3" || title == "VELM Pocketry 3 Plugins";
    }

    std::vector<std::string> findUpdateCandidates (const VYXHubDatabase& database)
    {
        std::vector<std::string> titles;
        const auto* plugins = database.getCategoryEntries ("plugins");

        if (plugins == nullptr)
            return titles;

        for (const auto index : *plugins)
        {
            const auto* entry = database.getEntry (index);

            // A missing category or an index with no entry yields nothing rather than failing.
            if (entry == nullptr || entry->kind != HubEntry::Kind::Owned || isBrowserOnlyTitle (entry->title)
                || entry->package == nullptr)
                continue;

            // Only a compareVersion result of exactly 1 adds an installed entry. The feed value
            // comes through the database's lock.
            if (! entry->package->installed
                || entry->package->compareVersion (database.getFeedValue (index, DataSourceItemKeyVersion)) == 1)
                titles.push_back (entry->title);
        }

        return titles;
    }
}
