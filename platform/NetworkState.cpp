/*
 * Answers whether the network is usable by checking, in order, a state forced by tests, then the
 * QUILLON_NETWORK environment variable, then the machine's interfaces. The forced state is one
 * atomic shared by both functions, so a test may set it from any thread.
 */
#include "platform/NetworkState.h"

#include <atomic>
#include <cstdlib>
#include <cstring>

#include <ifaddrs.h>
#include <net/if.h>

namespace platform
{
    namespace
    {
        // 0 real test, 1 forced down, 2 forced up
        std::atomic<int> forced { 0 };

        bool anyExternalInterfaceUp()
        {
            ifaddrs* list = nullptr;

            // When the interfaces cannot be listed, the network counts as down.
            if (getifaddrs (&list) != 0)
                return false;

            bool up = false;

            // The loop stops at the first qualifying entry; an entry without an address never
            // qualifies.
            for (auto* entry = list; entry != nullptr && ! up; entry = entry->ifa_next)
            {
                const auto flags = entry->ifa_flags;
                up = entry->ifa_addr != nullptr && (flags & IFF_UP) != 0 && (flags & IFF_RUNNING) != 0
                     && (flags & IFF_LOOPBACK) == 0;
            }

            freeifaddrs (list);
            return up;
        }
    }

    bool isNetworkAlive()
    {
        if (const auto state = forced.load(); state != 0)
            return state == 2;

        // Any value other than exactly "up" or "down", such as "Up", falls through to the
        // interface test.
        if (const auto* value = std::getenv ("QUILLON_NETWORK"))
        {
            if (std::strcmp (value, "up") == 0)
                return true;

            if (std::strcmp (value, "down") == 0)
                return false;
        }

        return anyExternalInterfaceUp();
    }

    void setNetworkStateForTesting (std::optional<bool> forcedState)
    {
        // Maps true to 2, false to 1 and empty to 0, as read by isNetworkAlive.
        forced = forcedState.has_value() ? (*forcedState ? 2 : 1) : 0;
    }
}
