#pragma once

#include <juce_graphics/juce_graphics.h>

#include <functional>
#include <vector>

// What the picture tools share: each either writes its pictures into the
// source tree or checks that the committed ones are exactly what it draws.
namespace CommittedPicture
{
    // One committed picture: its file name, its exact length in bytes, and
    // what draws it.
    struct Entry
    {
        juce::String fileName;
        size_t length = 0;
        std::function<juce::Image()> paint;
    };

    // The picture as a PNG padded to exactly length bytes; false (and what
    // went wrong on the standard error) when it cannot be.
    bool encode (const juce::Image& image, size_t length, const juce::String& name, juce::MemoryBlock& png);

    // Draws, encodes and writes (or checks) every entry in the folder, which
    // is created when writing. 0 when all went well, 1 otherwise.
    int writeOrCheckAll (const juce::File& folder, const std::vector<Entry>& entries, bool check);

    // Writes png to file, or with check compares it with the file. Says what
    // went wrong on the standard error; false then.
    bool writeOrCheck (const juce::File& file, const juce::MemoryBlock& png, bool check);

    // The program's arguments as texts.
    juce::StringArray argumentsOf (int argc, char* argv[]);
}
