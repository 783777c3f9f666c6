/*
 * Keeps its own RSS tree, either copied, taken over or built as the empty skeleton, and lists the
 * first channel's item elements once at construction so that accessors index them directly. Tags
 * are compared without case through equalsWithoutCase and hasTag, and findChild takes the first
 * non-text child that matches. getAllText flattens nested text without recursion. getChildTexts
 * answers getChildText for many items at once by advancing all their walks in lockstep, while a
 * TagMatcher remembers each tag text's result by its address.
 */
#include "hub/feed/CRssParser.h"

#include <array>
#include <utility>

namespace
{
    // Whether an element is one findChild would take for the tag. The parser
    // pools tag names, so a feed's thousands of elements share a handful of
    // texts: each is compared once and then known by its address, which is its
    // own for as long as the document holding it lives.
    class TagMatcher final
    {
    public:
        // The matcher holds a reference to the caller's text, so it must not outlive that text;
        // getChildTexts keeps it local to the call.
        explicit TagMatcher (juce::StringRef wantedTag)
            : wanted (wantedTag)
        {
        }

        bool matches (const juce::XmlElement& element)
        {
            const auto& tag = element.getTagName();
            const auto* address = tag.getCharPointer().getAddress();

            // Up to 16 remembered addresses are searched in a linear scan before any string
            // comparison is made.
            for (size_t i = 0; i < used; ++i)
                if (known[i].first == address)
                    return known[i].second;

            // Text elements never match, just as in findChild.
            const auto match = ! element.isTextElement() && CRssParser::hasTag (element, wanted);

            // Once 16 distinct tag texts have been seen, any new one is compared on every call and
            // not remembered. Results stay correct; only the saving is lost.
            if (used < known.size())
                known[used++] = { address, match };

            return match;
        }

    private:
        juce::StringRef wanted;
        std::array<std::pair<const char*, bool>, 16> known {};
        size_t used = 0;
    };

    void prefetch (const void* address) noexcept
    {
        // Only a hint that loads nothing the code reads and does not fault, so a null next sibling
        // is passed as it is.
        __builtin_prefetch (address);
    }
}

CRssParser::CRssParser (const juce::XmlElement* source)
    : document (source != nullptr ? std::make_unique<juce::XmlElement> (*source) : createDefaultDocument())
{
    // Runs after the tree is owned, so the pointers it stores point into this parser's copy.
    findItems();
}

CRssParser::CRssParser (std::unique_ptr<juce::XmlElement> source)
    : document (source != nullptr ? std::move (source) : createDefaultDocument())
{
    findItems();
}

void CRssParser::findItems()
{
    // Only the root's first channel is used; the skeleton yields zero items.
    if (const auto* channel = findChild (*document, "channel"))
        for (auto* child = channel->getFirstChildElement(); child != nullptr; child = child->getNextElement())
            if (hasTag (*child, "item"))
                items.push_back (child);
}

CRssParser::~CRssParser() = default;

std::unique_ptr<juce::XmlElement> CRssParser::createDefaultDocument()
{
    auto rss = std::make_unique<juce::XmlElement> ("rss");
    rss->setAttribute ("version", "2.0");
    rss->createNewChildElement ("channel");
    return rss;
}

bool CRssParser::equalsWithoutCase (const juce::String& text, juce::StringRef other)
{
    // The exact comparison short-circuits, and equalsIgnoreCase runs only when it fails.
    return text == other || text.equalsIgnoreCase (other);
}

bool CRssParser::hasTag (const juce::XmlElement& element, juce::StringRef tag)
{
    // Not XmlElement::hasTagName: it asserts on any case difference.
    return equalsWithoutCase (element.getTagName(), tag);
}

const juce::XmlElement* CRssParser::findChild (const juce::XmlElement& parent, juce::StringRef tag)
{
    for (auto* child = parent.getFirstChildElement(); child != nullptr; child = child->getNextElement())
        if (! child->isTextElement() && hasTag (*child, tag))
            return child;

    // Null when no child element matches, which callers turn into empty text.
    return nullptr;
}

juce::String CRssParser::getAllText (const juce::XmlElement& element)
{
    if (element.isTextElement())
        return element.getText();

    // The common shapes, a single text or nothing, without building a copy.
    const auto* first = element.getFirstChildElement();

    if (first == nullptr)
        return {};

    if (first->isTextElement() && first->getNextElement() == nullptr)
        return first->getText();

    juce::MemoryOutputStream text;
    // An explicit stack bounds the work by the node count whatever the nesting depth. For
    // <a>x<b>y</b>z</a>, x is appended, b saves z and descends, y is appended, z is popped and
    // appended: "xyz".
    std::vector<const juce::XmlElement*> resumeAt;   // the next sibling at each level we descended from

    for (const auto* node = first; node != nullptr;)
    {
        if (node->isTextElement())
        {
            text << node->getText();
        }
        else if (const auto* child = node->getFirstChildElement())
        {
            // The saved sibling may be null; the loop below pops past such entries.
            resumeAt.push_back (node->getNextElement());
            node = child;
            continue;
        }

        node = node->getNextElement();

        while (node == nullptr && ! resumeAt.empty())
        {
            node = resumeAt.back();
            resumeAt.pop_back();
        }
    }

    return text.toUTF8();
}

juce::XmlElement* CRssParser::itemAt (int index) const noexcept
{
    if (index < 0 || index >= getNumItems())
        return nullptr;

    return items[(size_t) index];
}

juce::String CRssParser::getChildText (int index, juce::StringRef tag) const
{
    if (const auto* item = itemAt (index))
        if (const auto* child = findChild (*item, tag))
            return getAllText (*child);

    return {};
}

std::vector<juce::String> CRssParser::getChildTexts (const std::vector<int>& indices, juce::StringRef tag) const
{
    const auto count = indices.size();
    std::vector<juce::String> texts (count);

    // Each walk's position: the child reached, and in the end the child found
    // or null. The walks still under way are listed in 'walking'.
    std::vector<const juce::XmlElement*> at (count);
    std::vector<size_t> walking;
    walking.reserve (count);

    // An index without an item leaves at[k] null and never walks, so its text stays empty.
    for (size_t k = 0; k < count; ++k)
    {
        if (const auto* item = itemAt (indices[k]))
        {
            at[k] = item->getFirstChildElement();
            prefetch (at[k]);
            walking.push_back (k);
        }
    }

    TagMatcher matcher (tag);

    // Each round moves every unfinished walk one sibling on. A walk stops with at[k] on the match,
    // or null when the children run out.
    while (! walking.empty())
    {
        size_t kept = 0;

        for (const auto k : walking)
        {
            const auto* child = at[k];

            if (child == nullptr || matcher.matches (*child))
                continue;

            at[k] = child->getNextElement();
            prefetch (at[k]);
            // The list is compacted in place and keeps its order, since kept never passes the read
            // position.
            walking[kept++] = k;
        }

        walking.resize (kept);
    }

    // The text, as getAllText reads it; the common shape of a single text in
    // two more rounds.
    std::vector<const juce::XmlElement*> first (count);

    for (size_t k = 0; k < count; ++k)
    {
        if (at[k] != nullptr)
        {
            first[k] = at[k]->getFirstChildElement();
            prefetch (first[k]);
        }
    }

    for (size_t k = 0; k < count; ++k)
    {
        // This is the same single-text shortcut as getAllText. A match with no children falls to
        // getAllText, which returns empty.
        if (first[k] != nullptr && first[k]->isTextElement() && first[k]->getNextElement() == nullptr)
            texts[k] = first[k]->getText();
        else if (at[k] != nullptr)
            texts[k] = getAllText (*at[k]);
    }

    return texts;
}

juce::String CRssParser::getEnclosureAttribute (int index, juce::StringRef name) const
{
    // Attribute names keep their case, and a missing attribute or enclosure reads as empty.
    if (const auto* item = itemAt (index))
        if (const auto* enclosure = findChild (*item, "enclosure"))
            return enclosure->getStringAttribute (name);

    return {};
}

juce::String CRssParser::getTitle (int index) const
{
    return getChildText (index, "title");
}
juce::String CRssParser::getDescription (int index) const
{
    return getChildText (index, "description");
}
juce::String CRssParser::getCategory (int index) const
{
    return getChildText (index, "category");
}
juce::String CRssParser::getPubDate (int index) const
{
    return getChildText (index, "pubDate");
}
juce::String CRssParser::getEnclosureURL (int index) const
{
    return getEnclosureAttribute (index, "url");
}
juce::String CRssParser::getEnclosureVersion (int index) const
{
    // The prefixed name is looked up as a literal attribute name, without any namespace handling.
    return getEnclosureAttribute (index, "sparkle:version");
}
juce::String CRssParser::getEnclosureLength (int index) const
{
    return getEnclosureAttribute (index, "length");
}
