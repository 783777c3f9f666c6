#pragma once

#include <juce_core/juce_core.h>

// Grows a PNG file to an exact length by inserting one private ancillary
// chunk ("qlPd") before IEND. Decoders skip ancillary chunks they do not
// know, so the picture is unchanged.
namespace PngPadding
{
    // The number of bytes one padding chunk adds beyond its payload.
    constexpr size_t chunkOverhead = 12;

    // False when png is not a PNG ending in IEND, or when the padding cannot
    // reach targetLength exactly (already longer, or short by less than one
    // chunk's overhead).
    bool padToLength (juce::MemoryBlock& png, size_t targetLength);
}
