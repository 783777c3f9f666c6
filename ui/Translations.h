#pragma once

#include <juce_core/juce_core.h>

namespace ui
{
    // The built-in Japanese translation text, as compiled into the program.
    juce::String getJapaneseTranslationsText();

    // The table for a user's language: the Japanese one when the ISO 639 code
    // starts with "ja", an empty one otherwise. Keys compare with case.
    std::unique_ptr<juce::LocalisedStrings> createTranslationsFor (const juce::String& language);

    // Installs the table for the language as the process-wide mapping.
    void installTranslationsFor (const juce::String& language);
}
