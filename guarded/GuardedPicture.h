#pragma once

#include <juce_graphics/juce_graphics.h>

#include <optional>

// The one reader of pictures that come from outside (the avatar). The
// toolkit's decoders allocate whatever size a header declares: a small file
// that declares 20000 x 20000 pixels takes gigabytes and many seconds. So the
// size is read from the header first, along the path the decoder will take,
// and the picture is decoded only within the bounds. PNG and JPEG only: the
// toolkit's GIF decoder reads outside its buffer on every GIF, valid ones
// included. Nothing here takes a lock: decode before taking one.
namespace platform::guardedPicture
{
    constexpr int maxSide = 4096;
    constexpr size_t maxBytes = 4 * 1024 * 1024;

    enum class Format
    {
        png,
        jpeg
    };

    struct Header
    {
        Format format;
        int width;
        int height;
    };

    // The format and the pixel size the decoder would make, from the header
    // alone; nothing when the data is not a PNG or JPEG whose size can be read.
    std::optional<Header> readHeader (const void* data, size_t size);

    // The picture, or a null image when it is refused (more than maxBytes,
    // unknown format, a side of zero or over maxSide) or cannot be decoded.
    juce::Image decode (const void* data, size_t size);
    juce::Image decode (const juce::MemoryBlock& data);

    // The same for a file, reading no more than maxBytes + 1 of it.
    juce::Image load (const juce::File& file);
}
