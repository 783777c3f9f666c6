#pragma once

#include "hub/feed/CDataSource.h"
#include "hub/feed/CVSURssParser.h"

#include <memory>
#include <vector>

// The update service's appcast as a data source: items whose category is
// "Windows" (any case) are visible, the others are hidden at load.
class CRssDataSource final : public CDataSource
{
public:
    CRssDataSource();
    ~CRssDataSource() override;

    // Sum over the items of 1 without a "visible" marker, else the marker's
    // value; 0 before the first load.
    int getCount() const override;

    // Empty for an unknown key, an index outside the visible items, or
    // before the first load.
    juce::String getValue (const juce::String& key, int index) const override;

    // Replaces everything held with a copy of the document (the empty
    // skeleton when it is null).
    void load (const juce::XmlElement* document) override;

    // The same with a document handed over: nothing is copied (null gives
    // the empty skeleton).
    void load (std::unique_ptr<juce::XmlElement> document);

    // The length of the visible list, which the count can differ from when
    // a received document carries its own markers.
    int getNumVisibleItems() const noexcept { return (int) visibleIndices.size(); }

    // The titles of the first visible items (at most numTitles), as getValue
    // reads them (the appcast reader keeps the base's title), read together
    // at a fraction of the cost of one by one.
    std::vector<juce::String> getTitles (int numTitles) const;

private:
    void findVisibleItems();

    std::unique_ptr<CVSURssParser> parser;

    // Visibility changes only inside load(), so the visible list and the
    // count are taken there once instead of on every value.
    std::vector<int> visibleIndices;
    int count = 0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (CRssDataSource)
};
