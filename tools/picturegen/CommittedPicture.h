#pragma once

#include <juce_core/juce_core.h>

// What the picture tools share: each either writes its pictures into the
// source tree or checks that the committed ones are exactly what it draws.
namespace CommittedPicture
{
    // Writes png to file, or with check compares it with the file. Says what
    // went wrong on the standard error; false then.
    bool writeOrCheck (const juce::File& file, const juce::MemoryBlock& png, bool check);

    // The program's arguments as texts.
    juce::StringArray argumentsOf (int argc, char* argv[]);
}
