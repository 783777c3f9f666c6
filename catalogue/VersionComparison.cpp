/*
 * Splits each version on dots and reads up to six components as saturated 32-bit numbers. It then
 * compares them pairwise in order, and the first differing pair decides the result.
 */
#include "catalogue/VersionComparison.h"

#include <algorithm>
#include <limits>

namespace
{
    bool isCSpace (juce::juce_wchar c)
    {
        return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
    }

    juce::StringArray splitComponents (const std::string& version)
    {
        return juce::StringArray::fromTokens (juce::String::fromUTF8 (version.data(), (int) version.size()), ".", "\"");
    }
}

int32_t catalogue::readVersionComponent (const juce::String& component)
{
    auto p = component.getCharPointer();

    while (isCSpace (*p))
        ++p;

    auto negative = false;

    if (*p == '+' || *p == '-')
        negative = (p.getAndAdvance() == '-');

    // Wide enough to hold any value up to one digit past the limit.
    constexpr int64_t limit = (int64_t) std::numeric_limits<int32_t>::max() + 1;
    int64_t value = 0;

    // Clamping after every digit keeps value at most 2^31, so value * 10 never overflows 64 bits;
    // "99999999999" stops at 2147483648.
    for (; *p >= '0' && *p <= '9'; ++p)
        value = std::min (limit, value * 10 + (*p - '0'));

    // A negative value may reach -2^31 exactly, the int32 minimum, while a positive one is cut to
    // 2^31 - 1 below.
    if (negative)
        return (int32_t) -value;

    return (int32_t) std::min (value, limit - 1);
}

int compareVersionStrings (const std::string& first, const std::string& second)
{
    const auto a = splitComponents (first);
    const auto b = splitComponents (second);

    // Components past the sixth are ignored, so "1.0.0.0.0.0.5" compares equal to "1".
    for (int i = 0; i < 6; ++i)
    {
        const auto x = i < a.size() ? catalogue::readVersionComponent (a[i]) : 0;
        const auto y = i < b.size() ? catalogue::readVersionComponent (b[i]) : 0;

        if (x < y)
            return 1;

        if (x > y)
            return -1;
    }

    return 0;
}
