#pragma once

#include <juce_core/juce_core.h>

#include <optional>
#include <string>

namespace account
{
    // Deepest nesting of arrays and objects an answer of the account service
    // may have; its answers need three levels.
    constexpr int maxJsonDepth = 64;

    // Parses an answer of the account service, or nothing when it is not
    // JSON or nests deeper than maxJsonDepth. The toolkit's parser recurses
    // once per level, so a small answer of nested brackets would exhaust the
    // stack; the depth is checked by a flat scan before it is handed on.
    std::optional<juce::var> parseServiceJson (const std::string& text);
}
