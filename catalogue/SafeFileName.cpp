#include "catalogue/SafeFileName.h"

#include <limits>

namespace catalogue
{
    namespace
    {
        int hexValue (juce::juce_wchar c)
        {
            return juce::CharacterFunctions::getHexDigitValue (c);
        }

        bool isSeparatorOrNul (juce::juce_wchar c)
        {
            return c == '/' || c == '\\' || c == 0;
        }

        // Decodes %-escapes byte by byte; false when a decoded byte is a
        // separator or NUL, or the bytes are not UTF-8 (the toolkit's string
        // would read past their end).
        bool decodeWithoutSeparators (const juce::String& name, juce::String& decoded)
        {
            const std::string text = name.toStdString();
            std::string bytes;

            for (size_t i = 0; i < text.size(); ++i)
            {
                auto byte = (unsigned char) text[i];

                if (byte == '%' && i + 2 < text.size())
                {
                    const auto high = hexValue ((juce::juce_wchar) (unsigned char) text[i + 1]);
                    const auto low = hexValue ((juce::juce_wchar) (unsigned char) text[i + 2]);

                    if (high >= 0 && low >= 0)
                    {
                        byte = (unsigned char) (high * 16 + low);
                        i += 2;
                    }
                }

                if (isSeparatorOrNul (byte))
                    return false;

                bytes += (char) byte;
            }

            const auto utf8 = decodeStrictUTF8 (bytes.data(), bytes.size());

            if (! utf8.has_value())
                return false;

            decoded = *utf8;
            return true;
        }

        bool isDotName (const juce::String& name)
        {
            return name == "." || name == "..";
        }

        // Control characters (a newline in a name breaks every list that shows
        // it) and the marks that reorder text: with U+202E, "setup\u202Eexe.png"
        // shows as if it ended in ".exe".
        bool isInvisibleOrReordering (juce::juce_wchar c)
        {
            return c < 0x20 || (c >= 0x7f && c <= 0x9f) || c == 0x061c || c == 0x200e || c == 0x200f
                   || (c >= 0x202a && c <= 0x202e) || (c >= 0x2066 && c <= 0x2069);
        }

        bool hasInvisibleOrReordering (const juce::String& name)
        {
            for (auto p = name.getCharPointer(); ! p.isEmpty(); ++p)
                if (isInvisibleOrReordering (*p))
                    return true;

            return false;
        }
    }

    bool isSafeFileName (const juce::String& name)
    {
        if (name.isEmpty() || isDotName (name) || name.containsChar ('/') || name.containsChar ('\\'))
            return false;

        // The toolkit reads a leading "~" as a home folder.
        if (name.startsWithChar ('~') || juce::File::isAbsolutePath (name))
            return false;

        // The system takes no longer name (NAME_MAX): the download would fail
        // where the fixed name works.
        if (name.getNumBytesAsUTF8() > 255 || hasInvisibleOrReordering (name))
            return false;

        juce::String decoded;

        if (! decodeWithoutSeparators (name, decoded))
            return false;

        return decoded.isNotEmpty() && ! isDotName (decoded) && ! hasInvisibleOrReordering (decoded);
    }

    std::optional<juce::String> decodeStrictUTF8 (const char* bytes, size_t size)
    {
        if (size > (size_t) std::numeric_limits<int>::max())
            return {};

        const auto* p = reinterpret_cast<const unsigned char*> (bytes);
        const auto* const end = p + size;

        const auto isContinuation = [] (unsigned char c) { return (c & 0xc0) == 0x80; };

        while (p < end)
        {
            const auto lead = *p;

            if (lead == 0)
                return {};

            if (lead < 0x80)
            {
                ++p;
                continue;
            }

            // The second byte's range shuts out overlong forms (after E0 and
            // F0), surrogates (after ED) and code points past U+10FFFF (after
            // F4); C0, C1 and F5 to FF never lead.
            size_t length = 0;
            unsigned char low = 0x80, high = 0xbf;

            if (lead >= 0xc2 && lead <= 0xdf)
                length = 2;
            else if (lead >= 0xe0 && lead <= 0xef)
            {
                length = 3;
                low = lead == 0xe0 ? 0xa0 : 0x80;
                high = lead == 0xed ? 0x9f : 0xbf;
            }
            else if (lead >= 0xf0 && lead <= 0xf4)
            {
                length = 4;
                low = lead == 0xf0 ? 0x90 : 0x80;
                high = lead == 0xf4 ? 0x8f : 0xbf;
            }
            else
                return {};

            if ((size_t) (end - p) < length || p[1] < low || p[1] > high)
                return {};

            for (size_t i = 2; i < length; ++i)
                if (! isContinuation (p[i]))
                    return {};

            p += length;
        }

        return juce::String::fromUTF8 (bytes, (int) size);
    }

    juce::File getSafeChildFile (const juce::File& folder, const juce::String& name, const juce::String& fallbackName)
    {
        jassert (isSafeFileName (fallbackName));

        const auto child = folder.getChildFile (isSafeFileName (name) ? name : fallbackName);

        if (child.getParentDirectory() == folder)
            return child;

        return folder.getChildFile (fallbackName);
    }
}
