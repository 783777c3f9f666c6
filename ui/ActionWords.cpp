/*
 * Tokenises at blanks, tabs and line breaks; double quotes group.
 */
#include "ui/ActionWords.h"

namespace ui
{
    juce::StringArray splitActionWords (const juce::String& message)
    {
        juce::StringArray words;
        words.addTokens (message, " \n\r\t", "\"");
        return words;
    }
}
