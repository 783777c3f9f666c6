#pragma once

#include "hub/feed/CRssParser.h"

#include <optional>
#include <vector>

// The appcast reader: descriptions matched to the user's language, and the
// "visible" marker that hides items meant for other platforms.
class CVSURssParser final : public CRssParser
{
public:
    explicit CVSURssParser (const juce::XmlElement* document);
    explicit CVSURssParser (std::unique_ptr<juce::XmlElement> document);

    // The description in the user's language, else the English one.
    juce::String getDescription (int index) const override;

    int getItemCount() const noexcept;
    const juce::XmlElement* getItem (int index) const noexcept;

    // Raw indices, ascending, of the items without a "visible" marker or
    // whose marker reads as exactly 1.
    std::vector<int> getVisibleItemIndices() const;

    // Sets "visible" to "0"; nothing when there is no such item.
    void hideItem (int index);

    // The first "description" whose "lang" equals the language exactly.
    juce::String getDescriptionForLanguage (int index, const juce::String& language) const;

    // The item's "visible" marker read like C's atol (blanks and a sign,
    // digits up to the first other character, none read as 0; out of range
    // saturates); nothing when the item has no marker.
    static std::optional<long> readVisibleMarker (const juce::XmlElement& item);
};
