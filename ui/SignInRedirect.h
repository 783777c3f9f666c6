#pragma once

#include <juce_core/juce_core.h>

#include <optional>

namespace ui
{
    // The sign-in redirect that a later launch hands over: with double quotes
    // trimmed at both ends, the command line must start with "bxhub://oauth2"
    // (with case). Gives the value of its first query parameter named exactly
    // "code" (%-escapes decoded), or an empty text when there is none; nothing
    // when the command line is not a redirect.
    std::optional<juce::String> parseSignInRedirect (const juce::String& commandLine);
}
