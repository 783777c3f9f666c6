#pragma once

#include <juce_core/juce_core.h>

namespace platform
{
    // The ISO 639 code of a POSIX locale name: the part before "_", "." or "@".
    // "C", "POSIX" or nothing gives "en".
    juce::String languageFromLocaleName (const juce::String& localeName);

    // The user's language from LC_ALL, then LC_MESSAGES, then LANG, the first
    // that is set and not empty, as an ISO 639 code ("ja_JP.UTF-8" gives "ja").
    juce::String getUserLanguage();
}
