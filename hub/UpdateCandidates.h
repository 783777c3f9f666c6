#pragma once

#include <string>
#include <vector>

class VYXHubDatabase;

namespace hub
{
    // The two items offered only through the browser ("VELM Pocketry 3" and
    // "VELM Pocketry 3 Plugins"); compared whole and with case.
    bool isBrowserOnlyTitle (const std::string& title);

    // The titles a bulk update downloads, in the order of the "plugins"
    // category: owned entries, not offered only through the browser, with an
    // installation record that is not installed or older than the feed's
    // version. Message thread (the entries are read there).
    std::vector<std::string> findUpdateCandidates (const VYXHubDatabase& database);
}
