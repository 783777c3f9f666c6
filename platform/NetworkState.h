#pragma once

#include <optional>

namespace platform
{
    // Up when an interface other than loopback is up, running and has an
    // address. QUILLON_NETWORK=up or =down in the environment decides instead,
    // for machines whose only network is loopback.
    bool isNetworkAlive();

    // Tests force the answer; an empty value returns to the real test.
    void setNetworkStateForTesting (std::optional<bool> forcedState);
}
