#include "guarded/GuardedXml.h"
#include "guarded/BoundedRead.h"

#include <array>
#include <climits>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>
#include <utility>
#include <vector>

#include <string.h>

namespace platform::guardedXml
{
    namespace
    {
        bool isWellFormedUtf8 (const char* data, size_t size)
        {
            for (size_t i = 0; i < size;)
            {
                // Plain ASCII, by far the most of a feed, eight bytes at a time.
                if (std::uint64_t word = 0; size - i >= sizeof (word))
                {
                    std::memcpy (&word, data + i, sizeof (word));

                    if ((word & 0x8080808080808080ull) == 0)
                    {
                        i += sizeof (word);
                        continue;
                    }
                }

                const auto lead = (unsigned char) data[i];

                if (lead < 0x80)
                {
                    ++i;
                    continue;
                }

                size_t extra = 0;
                std::uint32_t code = 0, smallest = 0;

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

                if (size - i <= extra)
                    return false;

                for (size_t k = 1; k <= extra; ++k)
                {
                    const auto next = (unsigned char) data[i + k];

                    if ((next & 0xc0) != 0x80)
                        return false;

                    code = (code << 6) | (next & 0x3fu);
                }

                if (code < smallest || code > 0x10ffff || (code >= 0xd800 && code <= 0xdfff))
                    return false;

                i += extra + 1;
            }

            return true;
        }

        // The parser's own table of name characters is private to it.
        constexpr juce::uint32 legalChars[] = { 0, 0x7ff6000, 0x87fffffe, 0x7fffffe, 0 };

        bool isIdentifierChar (juce::juce_wchar c) noexcept
        {
            if (c >= 0 && c < (juce::juce_wchar) juce::numElementsInArray (legalChars) * 32)
                return (legalChars[c >> 5] & (1u << (c & 31))) != 0;

            return juce::CharacterFunctions::isLetterOrDigit (c) || c == '_' || c == '-' || c == ':' || c == '.';
        }

        // The same table for the ASCII characters, a byte each.
        constexpr auto asciiIdentifierChars = []
        {
            std::array<bool, 0x80> table {};

            for (size_t c = 0; c < table.size(); ++c)
                table[c] = (legalChars[c >> 5] & (1u << (c & 31))) != 0;

            return table;
        }();

        juce::String::CharPointerType findEndOfToken (juce::String::CharPointerType p) noexcept
        {
            // The text is well-formed UTF-8 by now: a byte below 0x80 is a whole
            // character, and only the others need decoding.
            for (;;)
            {
                const auto byte = (unsigned char) *p.getAddress();

                if (byte < 0x80 ? ! asciiIdentifierChars[byte] : ! isIdentifierChar (*p))
                    return p;

                ++p;
            }
        }

        // Where a run of characters ends: at the first 'stop', '&' or the null
        // that ends the text. In well-formed UTF-8 the bytes of a longer
        // sequence are never ASCII, so the run ends where the parser's walk by
        // characters stops. Eight bytes at a time while they lie before the end
        // (which holds the first null), then byte by byte.
        const char* findRunEnd (const char* p, const char* end, char stop) noexcept
        {
            constexpr std::uint64_t ones = 0x0101010101010101ull, highs = 0x8080808080808080ull;
            const auto hasZeroByte = [] (std::uint64_t word)
            {
                return ((word - ones) & ~word & highs) != 0;
            };
            const auto stops = ones * (unsigned char) stop, ampersands = ones * (unsigned char) '&';

            for (std::uint64_t word = 0; end - p >= (std::ptrdiff_t) sizeof (word); p += sizeof (word))
            {
                std::memcpy (&word, p, sizeof (word));

                if (hasZeroByte (word ^ stops) || hasZeroByte (word ^ ampersands))
                    break;
            }

            while (*p != stop && *p != '&' && *p != 0)
                ++p;

            return p;
        }

        // The distinct names of a text, as views into the texts walked. A name is
        // nearly always one seen before, so the common case is kept cheap: a
        // name of up to 16 bytes is known by two words and its length, compared
        // as integers.
        class NameSet final
        {
        public:
            // False when the name was there already.
            bool add (std::string_view name)
            {
                if (slots.empty())
                    slots.resize (64);

                const Key key (name);

                for (auto i = key.hash() & (slots.size() - 1);; i = (i + 1) & (slots.size() - 1))
                {
                    if (slots[i].isFree())
                    {
                        slots[i] = key;

                        if (++count * 2 > slots.size())
                            grow();

                        return true;
                    }

                    if (slots[i] == key)
                        return false;
                }
            }

            size_t size() const noexcept { return count; }

        private:
            struct Key
            {
                Key() = default;

                explicit Key (std::string_view text) noexcept
                    : name (text)
                {
                    const auto* p = text.data();
                    const auto n = text.size();

                    // Two loads that overlap cover every byte of a short name.
                    if (n >= 8)
                    {
                        std::memcpy (&head, p, 8);
                        std::memcpy (&tail, p + n - 8, 8);
                    }
                    else if (n >= 4)
                    {
                        std::uint32_t first = 0, last = 0;
                        std::memcpy (&first, p, 4);
                        std::memcpy (&last, p + n - 4, 4);
                        head = first;
                        tail = last;
                    }
                    else
                    {
                        for (size_t i = 0; i < n; ++i)
                            head = (head << 8) | (unsigned char) p[i];
                    }
                }

                // Names are never empty.
                bool isFree() const noexcept { return name.empty(); }

                std::uint64_t hash() const noexcept
                {
                    auto h = (head ^ (tail * 0x9e3779b97f4a7c15ull) ^ name.size()) * 0xc2b2ae3d27d4eb4full;
                    return h ^ (h >> 31);
                }

                bool operator== (const Key& other) const noexcept
                {
                    return head == other.head && tail == other.tail && name.size() == other.name.size()
                           && (name.size() <= 16 || name == other.name);
                }

                std::uint64_t head = 0, tail = 0;
                std::string_view name;
            };

            void grow()
            {
                std::vector<Key> old (slots.size() * 2);
                std::swap (old, slots);

                for (const auto& key : old)
                {
                    if (key.isFree())
                        continue;

                    auto i = key.hash() & (slots.size() - 1);

                    while (! slots[i].isFree())
                        i = (i + 1) & (slots.size() - 1);

                    slots[i] = key;
                }
            }

            std::vector<Key> slots;   // a power of two in size, at most half full
            size_t count = 0;
        };

        // What one text may cost, shared with the texts that entities turn into markup.
        struct Budget
        {
            int depth = 0;
            // Views into the texts walked, which outlive the walk; the texts that
            // entities turn into markup are kept here for as long.
            NameSet names;
            std::vector<juce::String> entityTexts;
            juce::int64 scanned = 0;
            juce::int64 maxScanned = 0;
            bool refused = false;
        };

        // Walks the text along the path the toolkit's XmlDocument takes, step for
        // step and with the same character pointer, building nothing, and refuses
        // where that path is unsafe. Each member mirrors the parser's function of
        // the same name (juce_XmlDocument.cpp of JUCE 7.0.5, the one version the
        // build takes); keep them in step when the toolkit changes. The parser's
        // searches are answered from a cache, so that this walk stays linear
        // where the parser's would not, and what the parser would scan is
        // charged to the budget.
        class Rehearsal final
        {
        public:
            Rehearsal (juce::String::CharPointerType text, size_t numBytes, Budget& sharedBudget)
                : input (text),
                  end (text.getAddress() + numBytes),
                  budget (sharedBudget)
            {
            }

            // False when the toolkit makes no document of the text, or it is refused.
            bool rehearseDocument()
            {
                if (input.isEmpty())
                    return false;

                skipNextWhiteSpace();

                if (juce::CharacterFunctions::compareUpTo (input, juce::CharPointer_ASCII ("<?xml"), 5) == 0)
                {
                    const auto* headerEnd = find (Pattern::instructionEnd);

                    if (headerEnd == nullptr)
                        return false;

                    input = at (headerEnd + 2);
                    skipNextWhiteSpace();
                }

                if (! parseDTD())
                    return false;

                readNextElement();
                return ! budget.refused;
            }

        private:
            enum class Pattern
            {
                commentEnd,
                instructionEnd,
                semicolon,
                closingBracket,
                count
            };

            struct Search
            {
                const char* from = nullptr;
                const char* found = nullptr;
            };

            void refuse() noexcept { budget.refused = true; }

            static juce::String::CharPointerType at (const char* address) noexcept
            {
                return juce::String::CharPointerType (address);
            }

            // Where the next occurrence starts, or null: the parser's indexOf from
            // the current position.
            const char* find (Pattern pattern)
            {
                static constexpr std::array<const char*, (size_t) Pattern::count> texts { "-->", "?>", ";", ">" };
                const auto* text = texts[(size_t) pattern];
                const auto* from = input.getAddress();
                auto& search = searches[(size_t) pattern];

                if (search.from == nullptr || from < search.from || (search.found != nullptr && from > search.found))
                {
                    const auto* hit = ::memmem (from, (size_t) (end - from), text, std::strlen (text));
                    search = { from, static_cast<const char*> (hit) };
                }

                budget.scanned += (search.found != nullptr ? search.found : end) - from;

                if (budget.scanned > budget.maxScanned)
                    refuse();

                return search.found;
            }

            juce::juce_wchar readNextChar() noexcept
            {
                const auto c = input.getAndAdvance();

                if (c == 0)
                {
                    outOfData = true;
                    --input;
                }

                return c;
            }

            bool parseDTD()
            {
                if (juce::CharacterFunctions::compareUpTo (input, juce::CharPointer_ASCII ("<!DOCTYPE"), 9) != 0)
                    return true;

                input += 9;

                for (int n = 1; n > 0;)
                {
                    const auto c = readNextChar();

                    if (outOfData)
                        return false;

                    // An internal subset, or markup declarations: the parser expands
                    // the entities they define without limit.
                    if (c == '[' || c == '<')
                    {
                        refuse();
                        return false;
                    }

                    if (c == '>')
                        --n;
                }

                return true;
            }

            // The parser's incrementToEndOfWhitespace, which asks iswspace of every
            // character. Printable ASCII other than the blank is never white space
            // in any locale, and that is nearly all a feed's markup.
            void skipWhitespaceCharacters() noexcept
            {
                for (;;)
                {
                    const auto byte = (unsigned char) *input.getAddress();

                    if (byte > ' ' && byte < 0x7f)
                        return;

                    if (byte != ' ' && ! juce::CharacterFunctions::isWhitespace (*input))
                        return;

                    ++input;
                }
            }

            void skipNextWhiteSpace()
            {
                for (;;)
                {
                    skipWhitespaceCharacters();

                    if (input.isEmpty())
                    {
                        outOfData = true;
                        break;
                    }

                    if (*input == '<')
                    {
                        if (input[1] == '!' && input[2] == '-' && input[3] == '-')
                        {
                            input += 4;
                            const auto* closeComment = find (Pattern::commentEnd);

                            if (closeComment == nullptr)
                            {
                                outOfData = true;
                                break;
                            }

                            input = at (closeComment + 3);
                            continue;
                        }

                        if (input[1] == '?')
                        {
                            input += 2;
                            const auto* closeBracket = find (Pattern::instructionEnd);

                            if (closeBracket == nullptr)
                            {
                                outOfData = true;
                                break;
                            }

                            input = at (closeBracket + 2);
                            continue;
                        }
                    }

                    break;
                }
            }

            void addName (juce::String::CharPointerType start, juce::String::CharPointerType nameEnd)
            {
                const std::string_view name (start.getAddress(), (size_t) (nameEnd.getAddress() - start.getAddress()));

                if (budget.names.add (name) && (int) budget.names.size() > maxNames)
                    refuse();
            }

            void readQuotedString()
            {
                const auto quote = readNextChar();

                while (! outOfData && ! budget.refused)
                {
                    const auto c = readNextChar();

                    if (c == quote)
                        break;

                    --input;

                    if (c == '&')
                    {
                        readEntity();
                    }
                    else
                    {
                        input = at (findRunEnd (input.getAddress(), end, (char) quote));
                        const auto character = *input;

                        if (character == quote)
                        {
                            ++input;
                            return;
                        }

                        if (character == 0)
                            outOfData = true;
                    }
                }
            }

            // True where the parser returns an element.
            bool readNextElement()
            {
                skipNextWhiteSpace();

                if (outOfData || budget.refused || *input != '<')
                    return false;

                ++input;
                auto endOfToken = findEndOfToken (input);

                if (endOfToken == input)
                {
                    skipNextWhiteSpace();
                    endOfToken = findEndOfToken (input);

                    if (endOfToken == input)
                        return false;
                }

                addName (input, endOfToken);
                input = endOfToken;

                for (;;)
                {
                    if (budget.refused)
                        return false;

                    skipNextWhiteSpace();
                    const auto c = *input;

                    if (c == '/' && input[1] == '>')
                    {
                        input += 2;
                        break;
                    }

                    if (c == '>')
                    {
                        ++input;
                        readChildElements();
                        break;
                    }

                    if (isIdentifierChar (c))
                    {
                        const auto attNameEnd = findEndOfToken (input);

                        if (attNameEnd != input)
                        {
                            const auto attNameStart = input;
                            input = attNameEnd;
                            skipNextWhiteSpace();

                            if (readNextChar() != '=')
                                break;

                            skipNextWhiteSpace();
                            const auto nextChar = *input;

                            if (nextChar == '"' || nextChar == '\'')
                            {
                                addName (attNameStart, attNameEnd);
                                readQuotedString();
                                continue;
                            }
                        }
                    }

                    break;
                }

                return ! budget.refused;
            }

            void readChildElements()
            {
                if (++budget.depth > maxDepth)
                {
                    refuse();
                    return;
                }

                while (! budget.refused)
                {
                    const auto preWhitespaceInput = input;
                    skipNextWhiteSpace();

                    if (outOfData)
                        break;

                    if (*input == '<')
                    {
                        const auto c1 = input[1];

                        if (c1 == '/')
                        {
                            if (const auto* closeTag = find (Pattern::closingBracket))
                                input = at (closeTag + 1);

                            break;
                        }

                        if (c1 == '!'
                            && juce::CharacterFunctions::compareUpTo (input + 2, juce::CharPointer_ASCII ("[CDATA["), 7)
                                   == 0)
                        {
                            input += 9;

                            for (;;)
                            {
                                const auto c0 = *input;

                                if (c0 == 0)
                                {
                                    outOfData = true;
                                    break;
                                }

                                if (c0 == ']' && input[1] == ']' && input[2] == '>')
                                {
                                    input += 3;
                                    break;
                                }

                                ++input;
                            }
                        }
                        else if (! readNextElement())
                        {
                            break;
                        }
                    }
                    else
                    {
                        input = preWhitespaceInput;

                        if (! readCharacterBlock())
                            break;

                        // Nothing read: the next round starts where this one did, and
                        // so does every round after it.
                        if (input == preWhitespaceInput)
                            refuse();
                    }
                }

                --budget.depth;
            }

            // The text branch of the parser's readChildElements; false where that
            // function returns.
            bool readCharacterBlock()
            {
                while (! budget.refused)
                {
                    const auto c = *input;

                    if (c == '<')
                    {
                        if (input[1] == '!' && input[2] == '-' && input[3] == '-')
                        {
                            input += 4;
                            const auto* closeComment = find (Pattern::commentEnd);

                            if (closeComment == nullptr)
                            {
                                outOfData = true;
                                return false;
                            }

                            input = at (closeComment + 3);
                            continue;
                        }

                        return true;
                    }

                    if (c == 0)
                    {
                        outOfData = true;
                        return false;
                    }

                    if (c == '&')
                    {
                        const auto entity = readEntity();

                        // The parser reads an unknown entity whose name starts with
                        // '<' as markup, in a text of its own.
                        if (entity.startsWithChar ('<') && entity[1] != 0)
                        {
                            budget.entityTexts.push_back (entity);
                            Rehearsal markup (entity.getCharPointer(), std::strlen (entity.toRawUTF8()), budget);

                            while (markup.readNextElement())
                            {
                            }
                        }
                    }
                    else
                    {
                        // The parser turns line ends into '\n' here, which stops
                        // nothing.
                        input = at (findRunEnd (input.getAddress(), end, '<'));

                        if (*input == 0)
                        {
                            outOfData = true;
                            return false;
                        }
                    }
                }

                return false;
            }

            // What the parser makes of an entity, as far as it matters here: the
            // name of an unknown one (with no DTD it stands for itself), else nothing.
            juce::String readEntity()
            {
                ++input;

                const std::pair<const char*, int> predefined[] = {
                    { "amp;", 4 }, { "quot;", 5 }, { "apos;", 5 }, { "lt;", 3 }, { "gt;", 3 }
                };

                for (const auto& [name, length] : predefined)
                    if (input.compareIgnoreCaseUpTo (juce::CharPointer_ASCII (name), length) == 0)
                    {
                        input += length;
                        return {};
                    }

                if (*input == '#')
                {
                    ++input;

                    if (*input == 'x' || *input == 'X')
                    {
                        ++input;
                        int numChars = 0;

                        while (input[0] != ';')
                        {
                            if (juce::CharacterFunctions::getHexDigitValue (input[0]) < 0 || ++numChars > 8)
                                break;

                            ++input;
                        }

                        // The parser steps over whatever ended the digits: at the end
                        // of the text, that is past it.
                        if (input.isEmpty())
                        {
                            refuse();
                            return {};
                        }

                        ++input;
                    }
                    else if (input[0] >= '0' && input[0] <= '9')
                    {
                        for (int numChars = 0;;)
                        {
                            const auto firstChar = input[0];

                            if (firstChar == 0)
                                return {};

                            if (firstChar == ';' || ++numChars > 12)
                                break;

                            ++input;
                        }

                        ++input;
                    }

                    return {};
                }

                const auto* closingSemiColon = find (Pattern::semicolon);

                if (closingSemiColon == nullptr)
                {
                    outOfData = true;
                    return {};
                }

                const juce::String name (input, at (closingSemiColon));
                input = at (closingSemiColon + 1);
                return name;
            }

            juce::String::CharPointerType input;
            const char* const end;
            Budget& budget;
            bool outOfData = false;
            std::array<Search, (size_t) Pattern::count> searches;
        };
    }

    std::unique_ptr<juce::XmlElement> parse (const juce::String& text)
    {
        const auto* bytes = text.toRawUTF8();
        const auto size = std::strlen (bytes);

        if (! isWellFormedUtf8 (bytes, size))
            return nullptr;

        Budget budget;
        budget.maxScanned = 32 * (juce::int64) size + (32 << 20);

        if (! Rehearsal (text.getCharPointer(), size, budget).rehearseDocument())
            return nullptr;

        return juce::parseXML (text);
    }

    std::unique_ptr<juce::XmlElement> load (const juce::File& file, juce::int64 maxBytes)
    {
        const auto bytes = readRegularFile (file, std::min<juce::int64> (maxBytes, INT_MAX - 1));

        if (! bytes.has_value())
            return nullptr;

        const auto* data = static_cast<const char*> (bytes->getData());
        auto size = bytes->getSize();

        // As the toolkit reads a file: UTF-16 only with a byte-order mark.
        if (size >= 2
            && (juce::CharPointer_UTF16::isByteOrderMarkBigEndian (data)
                || juce::CharPointer_UTF16::isByteOrderMarkLittleEndian (data)))
            return parse (juce::String::createStringFromData (data, (int) size));

        if (size >= 3 && juce::CharPointer_UTF8::isByteOrderMark (data))
        {
            data += 3;
            size -= 3;
        }

        if (! isWellFormedUtf8 (data, size))
            return nullptr;

        return parse (juce::String::fromUTF8 (data, (int) size));
    }
}
