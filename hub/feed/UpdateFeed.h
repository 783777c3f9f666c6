#pragma once

#include "hub/feed/CRssDataSource.h"

#include <juce_core/juce_core.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

// The visible feed item (index as CRssDataSource::getValue takes it) that
// belongs to a plug-in item.
struct FeedIndex
{
    std::int32_t itemId = -1;
    std::int32_t feedIndex = -1;
};

namespace hub
{
    // The update service's feed as the hub uses it: the feed itself, which
    // visible feed item belongs to which plug-in item, and whether the feed
    // offers a newer hub. Not thread-safe: its owner guards it.
    class UpdateFeed final
    {
    public:
        struct SelfUpdate
        {
            bool available = false;
            juce::String url;
            juce::String length;   // the enclosure's "length" text, as the feed gives it
        };

        // A received feed read and paired, ready to take the held one's place.
        struct Reading
        {
            std::unique_ptr<CRssDataSource> source;
            std::vector<FeedIndex> feedIndices;
            std::optional<SelfUpdate> selfUpdate;   // none without an item titled like the application
        };

        UpdateFeed();
        ~UpdateFeed();

        // Loads the document, taken over rather than copied, and pairs every
        // kPlugins row with each visible item whose title equals the row's
        // without regard to case. Items titled like the application (without
        // case) decide the self-update, the last of them winning. Touches
        // nothing held, so it needs no lock.
        static Reading read (std::unique_ptr<juce::XmlElement> document);

        // Puts the reading in place of the feed and the pairs held; the
        // self-update decision and address change only when the reading has
        // one. Gives back what it replaced, to be freed outside any lock.
        Reading install (Reading reading);

        // read, then install.
        void apply (std::unique_ptr<juce::XmlElement> document);

        // The key's value for the item's first paired feed item; empty when
        // the item has none.
        juce::String getValue (int itemId, const juce::String& key) const;

        // In ascending feed index, and for one feed item in kPlugins order.
        const std::vector<FeedIndex>& getFeedIndices() const noexcept { return feedIndices; }

        bool isSelfUpdateAvailable() const noexcept { return selfUpdate.available; }
        const juce::String& getSelfUpdateURL() const noexcept { return selfUpdate.url; }
        const juce::String& getSelfUpdateLength() const noexcept { return selfUpdate.length; }

    private:
        std::unique_ptr<CRssDataSource> dataSource;
        std::vector<FeedIndex> feedIndices;
        SelfUpdate selfUpdate;

        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (UpdateFeed)
    };
}
