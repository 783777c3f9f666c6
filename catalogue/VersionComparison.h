#pragma once

#include <juce_core/juce_core.h>

#include <string>

// Compares two dotted versions by their first six components ("." outside
// double quotes separates them; a missing one counts as 0): 1 when second is
// newer, -1 when first is newer, 0 when they compare equal.
int compareVersionStrings (const std::string& first, const std::string& second);

// A component's value the way atol reads it (leading blanks, a sign, the
// digits up to the first other character; 0 without digits), saturated to
// the 32-bit range instead of overflowing.
namespace catalogue
{
    int32_t readVersionComponent (const juce::String& component);
}
