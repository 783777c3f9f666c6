#include "catalogue/SafeFileName.h"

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
        // separator or NUL.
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

            decoded = juce::String::fromUTF8 (bytes.data(), (int) bytes.size());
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

    juce::File getSafeChildFile (const juce::File& folder, const juce::String& name, const juce::String& fallbackName)
    {
        jassert (isSafeFileName (fallbackName));

        const auto child = folder.getChildFile (isSafeFileName (name) ? name : fallbackName);

        if (child.getParentDirectory() == folder)
            return child;

        return folder.getChildFile (fallbackName);
    }
}
