#pragma once

#include <juce_core/juce_core.h>

namespace ui
{
    // An action message cut into its words: at blanks, tabs and line breaks,
    // a double quote grouping what lies up to the next one (the quotes stay
    // in the word); two separators in a row give an empty word between them.
    // The first word is the action.
    juce::StringArray splitActionWords (const juce::String& message);
}
