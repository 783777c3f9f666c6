#pragma once

#include <juce_core/juce_core.h>

#include <string_view>

namespace ui
{
    // UTF-8 bytes as the toolkit's text: the model's strings, the resources'
    // data, the system's C strings (never null).
    juce::String fromUtf8 (std::string_view bytes);
}
