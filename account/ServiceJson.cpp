/*
 * Parses account service answers with the toolkit's JSON parser, but only after a flat scan has
 * ruled out nesting deeper than maxJsonDepth.
 */
#include "account/ServiceJson.h"

namespace account
{
    namespace
    {
        // Counts brackets only outside strings, with escaped quotes kept inside them, so "[[["
        // within a text is ignored; the 65th opening bracket in a row fails the check. Stray
        // closing brackets only lower the count.
        bool nestsWithinBound (const std::string& text)
        {
            auto depth = 0;
            auto inString = false;
            auto escaped = false;

            for (const auto c : text)
            {
                if (inString)
                {
                    if (escaped)
                        escaped = false;
                    else if (c == '\\')
                        escaped = true;
                    else if (c == '"')
                        inString = false;

                    continue;
                }

                if (c == '"')
                    inString = true;
                else if ((c == '[' || c == '{') && ++depth > maxJsonDepth)
                    return false;
                else if (c == ']' || c == '}')
                    --depth;
            }

            return true;
        }
    }

    std::optional<juce::var> parseServiceJson (const std::string& text)
    {
        if (! nestsWithinBound (text))
            return std::nullopt;

        juce::var parsed;

        if (juce::JSON::parse (juce::String::fromUTF8 (text.data(), (int) text.size()), parsed).failed())
            return std::nullopt;

        return parsed;
    }
}
