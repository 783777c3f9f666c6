#pragma once

#include <juce_core/juce_core.h>

#include <optional>

namespace platform
{
    // The whole content of a regular file of at most maxBytes, read without
    // ever taking more than maxBytes + 1 into memory; nothing when the file is
    // missing, unreadable, not a regular file (a pipe put in its place cannot
    // stall the read) or larger.
    std::optional<juce::MemoryBlock> readRegularFile (const juce::File& file, juce::int64 maxBytes);
}
