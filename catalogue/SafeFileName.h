#pragma once

#include <juce_core/juce_core.h>

#include <optional>

// Downloaded files are named after the last segment of a URL, which comes
// from outside. A name that could reach past the download folder ("", ".",
// "..", a path separator or NUL, also when percent-escaped, or a leading "~"
// that the toolkit expands to a home folder), that the system cannot take
// (over 255 bytes) or that shows as something else than it is (control
// characters, bidirectional marks, also when percent-escaped) is replaced by
// a fixed name.
namespace catalogue
{
    bool isSafeFileName (const juce::String& name);

    // Names read as raw bytes (an archive's entries) are strict UTF-8: no
    // overlong forms, no encoded surrogates, nothing past U+10FFFF, no NUL.
    // The toolkit's decoder takes all of these, and an overlong "/" or "."
    // would pass every later check as something else. Nothing when the
    // bytes are not.
    std::optional<juce::String> decodeStrictUTF8 (const char* bytes, size_t size);

    // The file called name in folder, or the one called fallbackName when
    // name is not safe. fallbackName must itself be safe.
    juce::File getSafeChildFile (const juce::File& folder, const juce::String& name, const juce::String& fallbackName);
}
