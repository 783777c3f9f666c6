/*
 * Decides whether an update-feed text may reach the toolkit's XML parser, and parses it when it
 * may. parseFeedDocument first checks the bytes as UTF-8, then runs FeedScanner once over the text
 * up to the root's end tag; only when both accept does juce::parseXML see the text. The scanner
 * keeps one pointer into the text and a set of each distinct tag and attribute name, limited to
 * maxFeedNames, and counts open elements against maxFeedDepth. Each refusal gives null, the same
 * result as the parser finding no document.
 */
#include "hub/FeedDocument.h"

#include <cstdint>
#include <cstring>
#include <set>
#include <string>

namespace hub
{
    namespace
    {
        // The toolkit's character pointer steps over a malformed sequence by a
        // different count than it reads it with, and so can walk past the end of
        // the text; only well-formed UTF-8 may reach the parser.
        bool isWellFormedUtf8 (const char* data, size_t size)
        {
            // Walks one code point at a time; a lead byte below 0x80 is a whole character.
            for (size_t i = 0; i < size;)
            {
                const auto lead = (unsigned char) data[i];

                if (lead < 0x80)
                {
                    ++i;
                    continue;
                }

                size_t extra = 0;
                std::uint32_t code = 0, smallest = 0;

                // The lead byte fixes the count of continuation bytes and the least code point
                // that needs that many. A continuation byte or a byte from F8 to FF in lead
                // position falls to the final else and is refused.
                if ((lead & 0xe0) == 0xc0)
                {
                    extra = 1;
                    code = lead & 0x1fu;
                    smallest = 0x80;
                }
                else if ((lead & 0xf0) == 0xe0)
                {
                    extra = 2;
                    code = lead & 0x0fu;
                    smallest = 0x800;
                }
                else if ((lead & 0xf8) == 0xf0)
                {
                    extra = 3;
                    code = lead & 0x07u;
                    smallest = 0x10000;
                }
                else
                    return false;

                // Too few bytes left for the sequence: E2 82 as the last two bytes leaves 2 bytes
                // where 2 extra are needed after the lead, and is refused.
                if (size - i <= extra)
                    return false;

                for (size_t k = 1; k <= extra; ++k)
                {
                    const auto next = (unsigned char) data[i + k];

                    // Each following byte must have the form 10xxxxxx and adds 6 bits to the code.
                    if ((next & 0xc0) != 0x80)
                        return false;

                    code = (code << 6) | (next & 0x3fu);
                }

                // Refuses overlong forms (C0 80 decodes to 0, below 0x80), values past 0x10FFFF
                // (leads F5 to F7) and the surrogate range, where ED A0 80 gives 0xD800.
                if (code < smallest || code > 0x10ffff || (code >= 0xd800 && code <= 0xdfff))
                    return false;

                i += extra + 1;
            }

            return true;
        }

        // A flat scan of the markup that follows the same structure the toolkit's
        // parser sees, so the depth it measures is the depth of the parser's
        // recursion. Names are restricted to ASCII, where both agree on which
        // characters belong to a name.
        class FeedScanner final
        {
        public:
            // The text ends in a 0 character, which every loop of the scanner stops at.
            explicit FeedScanner (const juce::String& text)
                : p (text.getCharPointer())
            {
            }

            // Accepts only when, after blanks, comments and processing instructions, a root
            // element opens and, unless it is self-closed, its content brings the depth back to 0.
            bool accept()
            {
                if (! skipMisc())
                    return false;

                if (*p != '<')
                    return false;   // a DTD, or no element at all

                bool selfClosed = false;

                if (! readStartTag (selfClosed))
                    return false;

                return selfClosed || readContent();
            }

        private:
            static bool isBlank (juce::juce_wchar c) noexcept
            {
                return c == ' ' || c == '\t' || c == '\n' || c == '\r';
            }
            static bool isNameStart (juce::juce_wchar c) noexcept
            {
                return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || c == ':';
            }
            static bool isNameChar (juce::juce_wchar c) noexcept
            {
                return isNameStart (c) || (c >= '0' && c <= '9') || c == '-' || c == '.';
            }
            static bool isHexDigit (juce::juce_wchar c) noexcept
            {
                return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
            }

            // Compares from p without moving it; the text's final 0 differs from every prefix
            // character, so the comparison never passes the end.
            bool startsWith (const char* prefix) const noexcept
            {
                auto q = p;

                for (; *prefix != 0; ++prefix, ++q)
                    if (*q != (juce::juce_wchar) (unsigned char) *prefix)
                        return false;

                return true;
            }

            // Reports whether any blank was skipped, which readStartTag needs in order to require
            // a blank before each attribute.
            bool skipBlanks() noexcept
            {
                const auto start = p;

                while (isBlank (*p))
                    ++p;

                return p != start;
            }

            // Moves p just past the first occurrence of terminator, or leaves p where it is and
            // fails when there is none, as for a comment that is never closed.
            bool skipPast (const char* terminator)
            {
                const auto found = p.indexOf (juce::CharPointer_ASCII (terminator));

                if (found < 0)
                    return false;

                p += found + (int) std::strlen (terminator);
                return true;
            }

            // Blanks, comments and processing instructions (the XML declaration
            // among them) before the root element.
            bool skipMisc()
            {
                for (;;)
                {
                    skipBlanks();

                    if (startsWith ("<!--"))
                    {
                        p += 4;

                        if (! skipPast ("-->"))
                            return false;
                    }
                    else if (startsWith ("<?"))
                    {
                        p += 2;

                        if (! skipPast ("?>"))
                            return false;
                    }
                    else
                    {
                        return true;
                    }
                }
            }

            // Adds each name to the set, whether from a start tag, an end tag or an attribute. A
            // repeat adds nothing, and the call fails once the set holds more than maxFeedNames.
            bool readName()
            {
                const auto start = p;

                if (! isNameStart (*p))
                    return false;

                while (isNameChar (*p))
                    ++p;

                // A non-ASCII letter would continue the name for the toolkit.
                if (*p >= 0x80)
                    return false;

                names.insert (std::string (start.getAddress(), p.getAddress()));
                return (int) names.size() <= maxFeedNames;
            }

            // Only the five predefined entities and character references to
            // characters XML allows; there is no DTD to define others.
            bool readReference()
            {
                ++p;   // '&'

                if (*p == '#')
                {
                    ++p;
                    // Only a lowercase x opens a hexadecimal reference; "&#X41;" finds no decimal
                    // digit after '#' and is refused.
                    const bool hex = (*p == 'x');

                    if (hex)
                        ++p;

                    long code = 0;
                    int digits = 0;

                    // At most 7 digits keep code within a long; "&#x" with nothing after it has no
                    // digit and is refused below, before p can move on.
                    for (; hex ? isHexDigit (*p) : (*p >= '0' && *p <= '9'); ++p)
                    {
                        if (++digits > 7)
                            return false;

                        // getHexDigitValue also gives '0' to '9' their decimal values, so one call
                        // serves both bases: "&#65;" gives 6 * 10 + 5 = 65.
                        code = code * (hex ? 16 : 10) + (long) juce::CharacterFunctions::getHexDigitValue (*p);
                    }

                    if (digits == 0 || *p != ';')
                        return false;

                    ++p;
                    return code > 0 && code <= 0x10ffff && ! (code >= 0xd800 && code <= 0xdfff);
                }

                // Anything else after '&', a bare ampersand among them, is refused, so the parser
                // never searches the rest of the text for a ';'.
                for (const auto* entity : { "amp;", "lt;", "gt;", "quot;", "apos;" })
                    if (startsWith (entity))
                    {
                        p += (int) std::strlen (entity);
                        return true;
                    }

                return false;
            }

            // At '<': the tag name, then blank-separated name="value" pairs.
            bool readStartTag (bool& selfClosed)
            {
                // Skips '<'; a name must follow at once, so "<!DOCTYPE" and "<?" fail here because
                // neither '!' nor '?' can start a name.
                ++p;

                if (! readName())
                    return false;

                for (;;)
                {
                    const bool blank = skipBlanks();

                    if (startsWith ("/>"))
                    {
                        p += 2;
                        selfClosed = true;
                        return true;
                    }

                    if (*p == '>')
                    {
                        ++p;
                        selfClosed = false;
                        return true;
                    }

                    // An attribute needs a blank before it: in <a x='1'y='2'> the scan is refused
                    // at y.
                    if (! blank || ! readName())
                        return false;

                    skipBlanks();

                    if (*p != '=')
                        return false;

                    ++p;
                    skipBlanks();

                    const auto quote = *p;

                    if (quote != '"' && quote != '\'')
                        return false;

                    ++p;

                    // The value ends only at its own quote; '<' or the text's end before that
                    // quote refuses the tag, and each '&' must be a whole reference.
                    while (*p != quote)
                    {
                        if (*p == 0 || *p == '<')
                            return false;

                        if (*p == '&')
                        {
                            if (! readReference())
                                return false;
                        }
                        else
                        {
                            ++p;
                        }
                    }

                    ++p;
                }
            }

            // Everything after the root's start tag up to its end tag. Processing
            // instructions are refused here: the toolkit's parser skips one, sees
            // text, rewinds to before it and skips it again, forever.
            bool readContent()
            {
                // Counts open elements, the root included; reaching 0 at an end tag ends the root.
                int depth = 1;

                for (;;)
                {
                    const auto c = *p;

                    // The text ended while elements were still open.
                    if (c == 0)
                        return false;

                    if (c == '&')
                    {
                        if (! readReference())
                            return false;

                        continue;
                    }

                    if (c != '<')
                    {
                        ++p;
                        continue;
                    }

                    if (startsWith ("<!--"))
                    {
                        p += 4;

                        if (! skipPast ("-->"))
                            return false;
                    }
                    else if (startsWith ("<![CDATA["))
                    {
                        p += 9;

                        if (! skipPast ("]]>"))
                            return false;
                    }
                    else if (startsWith ("</"))
                    {
                        p += 2;

                        if (! readName())
                            return false;

                        skipBlanks();

                        if (*p != '>')
                            return false;

                        ++p;

                        if (--depth == 0)
                            return true;
                    }
                    else
                    {
                        bool selfClosed = false;

                        if (! readStartTag (selfClosed))
                            return false;

                        // Only an element that stays open adds depth: the root and one open child
                        // make depth 2, and a start tag that takes it above maxFeedDepth refuses
                        // the text.
                        if (! selfClosed && ++depth > maxFeedDepth)
                            return false;
                    }
                }
            }

            // The single position in the text, moved by every reader above; names collects each
            // distinct name seen so far.
            juce::String::CharPointerType p;
            std::set<std::string> names;
        };
    }

    std::unique_ptr<juce::XmlElement> parseFeedDocument (const juce::String& text)
    {
        // The UTF-8 form is checked byte by byte before the scanner walks the same text by
        // characters.
        const auto* utf8 = text.toRawUTF8();

        if (! isWellFormedUtf8 (utf8, std::strlen (utf8)) || ! FeedScanner (text).accept())
            return nullptr;

        // Reached only after both checks have accepted this same text.
        return juce::parseXML (text);
    }
}
