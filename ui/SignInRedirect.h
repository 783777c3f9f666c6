#pragma once

#include <juce_core/juce_core.h>

#include <optional>

namespace ui
{
    struct SignInRedirect
    {
        juce::String code;
        // Echoed by the account service; the session accepts the code only
        // when it matches the sign-in it started.
        juce::String state;
    };

    // The sign-in redirect that a later launch hands over: with double quotes
    // trimmed at both ends, the command line must start with "bxhub://oauth2"
    // (with case). Gives the values of its first query parameters named
    // exactly "code" and "state" (%-escapes decoded), each empty when absent;
    // nothing when the command line is not a redirect.
    std::optional<SignInRedirect> parseSignInRedirect (const juce::String& commandLine);
}
