#include "hub/feed/CRssDataSource.h"

#include <limits>
#include <numeric>

namespace
{
    using Accessor = juce::String (CRssParser::*) (int) const;

    struct KeyAccessor
    {
        const char* key;
        Accessor accessor;
    };

    // Matched in this order; the first equal key wins.
    const KeyAccessor keyAccessors[] = {
        { DataSourceItemKeyTitle, &CRssParser::getTitle },
        { DataSourceItemKeyDescription, &CRssParser::getDescription },
        { DataSourceItemKeyVersion, &CRssParser::getEnclosureVersion },
        { DataSourceItemKeySize, &CRssParser::getEnclosureLength },
        { DataSourceItemKeyURL, &CRssParser::getEnclosureURL },
        { DataSourceItemKeyDate, &CRssParser::getPubDate },
    };

    int clampToInt (long long value)
    {
        return (int) juce::jlimit<long long> (std::numeric_limits<int>::min(), std::numeric_limits<int>::max(), value);
    }
}

CRssDataSource::CRssDataSource() = default;
CRssDataSource::~CRssDataSource() = default;

int CRssDataSource::getCount() const
{
    return count;
}

juce::String CRssDataSource::getValue (const juce::String& key, int index) const
{
    if (parser == nullptr || index < 0 || (size_t) index >= visibleIndices.size())
        return {};

    const CRssParser& items = *parser;   // through the base, so overrides such as the description apply
    const auto rawIndex = visibleIndices[(size_t) index];

    // The hub passes the constants themselves: an exact match picks the same
    // entry as the natural comparison would (no two keys compare equal), at
    // a fraction of its cost.
    for (const auto& entry : keyAccessors)
        if (key == entry.key)
            return (items.*(entry.accessor)) (rawIndex);

    for (const auto& entry : keyAccessors)
        if (key.compareNatural (entry.key, false) == 0)
            return (items.*(entry.accessor)) (rawIndex);

    return {};
}

void CRssDataSource::load (const juce::XmlElement* document)
{
    parser.reset();
    visibleIndices.clear();
    count = 0;

    parser = std::make_unique<CVSURssParser> (document);
    findVisibleItems();
}

void CRssDataSource::load (std::unique_ptr<juce::XmlElement> document)
{
    parser.reset();
    visibleIndices.clear();
    count = 0;

    parser = std::make_unique<CVSURssParser> (std::move (document));
    findVisibleItems();
}

void CRssDataSource::findVisibleItems()
{
    // The visible list and the count in one walk (the list as
    // CVSURssParser::getVisibleItemIndices gives it). An item not for Windows
    // reads as marked hidden, whatever it carries: the document held is never
    // changed, as nothing but this walk reads the marker. Markers in a
    // received document can hold any number, so the sum is kept from
    // overflowing and then limited to what an int can say.
    const auto numItems = parser->getItemCount();
    std::vector<int> all ((size_t) numItems);
    std::iota (all.begin(), all.end(), 0);

    // What getCategory reads, for all items together.
    const auto categories = parser->getChildTexts (all, "category");

    long long sum = 0;
    const auto limit = (long long) std::numeric_limits<int>::max() * 2;

    for (int i = 0; i < numItems; ++i)
    {
        if (! CRssParser::equalsWithoutCase (categories[(size_t) i], "Windows"))
            continue;   // hidden, counting 0

        const auto value = (long long) CVSURssParser::readVisibleMarker (*parser->getItem (i)).value_or (1);

        if (value == 1)
            visibleIndices.push_back (i);

        sum = juce::jlimit (-limit, limit, sum + juce::jlimit (-limit, limit, value));
    }

    count = clampToInt (sum);
}

std::vector<juce::String> CRssDataSource::getTitles (int numTitles) const
{
    if (parser == nullptr)
        return {};

    const auto end = visibleIndices.begin() + juce::jlimit (0, getNumVisibleItems(), numTitles);
    return parser->getChildTexts ({ visibleIndices.begin(), end }, "title");
}
