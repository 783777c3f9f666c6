/*
 * Converts a byte view to text by length, so the bytes need no terminating zero.
 */
#include "ui/Utf8Text.h"

namespace ui
{
    juce::String fromUtf8 (std::string_view bytes)
    {
        return juce::String::fromUTF8 (bytes.data(), (int) bytes.size());
    }
}
