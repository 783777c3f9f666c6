#pragma once

#include <juce_core/juce_core.h>

// Outcome of an account call: 0 ok, 2 not signed in (no access token),
// 3 access token invalid after a failed refresh.
struct AccountStatus
{
    int code = 0;
    juce::String message;
};
