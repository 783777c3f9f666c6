#pragma once

#include <juce_core/juce_core.h>

#include <string_view>

namespace ui
{
    // The model's and the resources' UTF-8 bytes as the toolkit's text, all
    // of them read (no stop at the first zero byte).
    juce::String fromUtf8 (std::string_view bytes);
}
