#pragma once

#include "hub/CRssDataSource.h"
#include "hub/HubRecords.h"

#include <juce_core/juce_core.h>

#include <memory>
#include <vector>

namespace hub
{
    // The update service's feed as the hub uses it: the feed itself, which
    // visible feed item belongs to which plug-in item, and whether the feed
    // offers a newer hub. Not thread-safe: its owner guards it.
    class UpdateFeed final
    {
    public:
        UpdateFeed();
        ~UpdateFeed();

        // Replaces the feed with the document, taken over rather than copied,
        // and pairs every kPlugins row with each visible item whose title
        // equals the row's without regard to case. Items titled like the
        // application (without case) decide the self-update, the last of them
        // winning; without one the earlier decision and address stay.
        void apply (std::unique_ptr<juce::XmlElement> document);

        // The key's value for the item's first paired feed item; empty when
        // the item has none.
        juce::String getValue (int itemId, const juce::String& key) const;

        // In ascending feed index, and for one feed item in kPlugins order.
        const std::vector<FeedIndex>& getFeedIndices() const noexcept { return feedIndices; }

        bool isSelfUpdateAvailable() const noexcept { return selfUpdateAvailable; }
        const juce::String& getSelfUpdateURL() const noexcept { return selfUpdateURL; }

    private:
        std::unique_ptr<CRssDataSource> dataSource;
        std::vector<FeedIndex> feedIndices;
        bool selfUpdateAvailable = false;
        juce::String selfUpdateURL;

        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (UpdateFeed)
    };
}
