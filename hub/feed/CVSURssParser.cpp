/*
 * Reads an appcast document through CRssParser, adding per-language descriptions and a per-item
 * "visible" attribute. getDescription tries the user's language and then "en", each through
 * getDescriptionForLanguage. getVisibleItemIndices reads each item's marker with
 * readVisibleMarker, and hideItem writes the "0" that makes an item read as hidden.
 */
#include "hub/feed/CVSURssParser.h"

#include "platform/UserLanguage.h"

#include <cstdlib>

namespace
{
    // One name for the attribute that readVisibleMarker reads and hideItem writes, so the two
    // always agree.
    constexpr const char* visibleAttribute = "visible";
}

CVSURssParser::CVSURssParser (const juce::XmlElement* source)
    : CRssParser (source)
{
}

CVSURssParser::CVSURssParser (std::unique_ptr<juce::XmlElement> source)
    : CRssParser (std::move (source))
{
}

juce::String CVSURssParser::getDescription (int index) const
{
    auto description = getDescriptionForLanguage (index, platform::getUserLanguage());

    // An empty description in the user's language also falls back to English; an index with no
    // item gives empty from both lookups.
    if (description.isEmpty())
        description = getDescriptionForLanguage (index, "en");

    return description;
}

int CVSURssParser::getItemCount() const noexcept
{
    return getNumItems();
}

const juce::XmlElement* CVSURssParser::getItem (int index) const noexcept
{
    return itemAt (index);
}

std::optional<long> CVSURssParser::readVisibleMarker (const juce::XmlElement& item)
{
    if (! item.hasAttribute (visibleAttribute))
        return std::nullopt;

    // strtol rather than atol: the same reading, but an overlong number
    // saturates instead of being undefined.
    return std::strtol (item.getStringAttribute (visibleAttribute).toRawUTF8(), nullptr, 10);
}

std::vector<int> CVSURssParser::getVisibleItemIndices() const
{
    std::vector<int> indices;

    // A missing marker counts as 1. So no attribute, "1", "01" and "1x" keep an item, while "0",
    // "2" and "" drop it.
    for (int i = 0; i < getNumItems(); ++i)
        if (readVisibleMarker (*itemAt (i)).value_or (1) == 1)
            indices.push_back (i);

    return indices;
}

void CVSURssParser::hideItem (int index)
{
    // Named once: making the identifier looks the name up in the toolkit's
    // process-wide pool, under its lock.
    static const juce::Identifier visible (visibleAttribute);

    if (auto* item = itemAt (index))
        item->setAttribute (visible, "0");
}

juce::String CVSURssParser::getDescriptionForLanguage (int index, const juce::String& language) const
{
    const auto* item = itemAt (index);

    if (item == nullptr)
        return {};

    // Only direct children are searched, in document order, and text nodes are skipped before the
    // tag is looked at.
    for (auto* child = item->getFirstChildElement(); child != nullptr; child = child->getNextElement())
        if (! child->isTextElement() && hasTag (*child, "description")
            && child->getStringAttribute ("lang") == language)
            return getAllText (*child);

    return {};
}
