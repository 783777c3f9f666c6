/*
 * Turns a received feed document into lookups for the hub. read loads it into a fresh
 * CRssDataSource and matches visible item titles against kPlugins and the application name.
 * install swaps that result into the held source, pairs and self-update, and apply chains the two.
 * Title matching uses a table built once and keyed by upper-cased first characters. getValue then
 * answers for each plug-in item through the held pairs.
 */
#include "hub/feed/UpdateFeed.h"

#include "catalogue/PluginInfo.h"
#include "catalogue/VersionComparison.h"
#include "platform/ApplicationInfo.h"

#include <utility>

namespace hub
{
    namespace
    {
        // An empty text gives 0, since index 0 of an empty juce::String is its terminator.
        juce::juce_wchar firstUpper (const juce::String& text)
        {
            return juce::CharacterFunctions::toUpperCase (text[0]);
        }

        struct Titles
        {
            // The rows' titles in table order, each with its first character
            // upper-cased: two texts equal without case start with characters
            // equal without case, so most rows are passed over on that alone.
            std::vector<std::pair<juce::juce_wchar, juce::String>> plugins;
            juce::String application;
            juce::juce_wchar applicationFirst = 0;
        };

        const Titles& getTitles()
        {
            // Built on the first call, under the language's guarantee for static locals. Rows keep
            // kPlugins order, so row is also an index into kPlugins.
            static const auto titles = []
            {
                Titles made;

                for (const auto& plugin : kPlugins)
                {
                    const auto title = juce::String::fromUTF8 (plugin.title.c_str());
                    made.plugins.emplace_back (firstUpper (title), title);
                }

                made.application = platform::applicationName;
                made.applicationFirst = firstUpper (made.application);
                return made;
            }();

            return titles;
        }
    }

    UpdateFeed::UpdateFeed()
        : dataSource (std::make_unique<CRssDataSource>())
    {
    }

    UpdateFeed::~UpdateFeed() = default;

    UpdateFeed::Reading UpdateFeed::read (std::unique_ptr<juce::XmlElement> document)
    {
        Reading reading;
        reading.source = std::make_unique<CRssDataSource>();
        reading.source->load (std::move (document));

        const auto count = reading.source->getCount();

        // An empty feed still hands back its source, with no pairs and no self-update. Installing
        // it therefore clears the pairs but keeps the held decision.
        if (count <= 0)
            return reading;

        // A "visible" marker in the received document can make the count claim
        // far more items than there are; past the visible ones every title
        // reads empty and pairs with nothing, so they are not walked.
        const auto visible = juce::jmin (count, reading.source->getNumVisibleItems());
        const auto& titles = getTitles();
        const auto visibleTitles = reading.source->getTitles (visible);

        for (int i = 0; i < visible; ++i)
        {
            const auto& title = visibleTitles[(size_t) i];
            const auto first = firstUpper (title);

            // One title may equal several rows' titles, giving one pair per row.
            for (size_t row = 0; row < titles.plugins.size(); ++row)
                if (titles.plugins[row].first == first
                    && CRssParser::equalsWithoutCase (title, titles.plugins[row].second))
                    reading.feedIndices.push_back ({ kPlugins[row].itemId, i });

            if (first == titles.applicationFirst && CRssParser::equalsWithoutCase (title, titles.application))
            {
                const auto version = reading.source->getValue (DataSourceItemKeyVersion, i);
                // A later item titled like the application overwrites this. The decision is
                // whatever compareVersionStrings says of the running version against this item's,
                // and a positive result marks it available.
                reading.selfUpdate =
                    SelfUpdate { compareVersionStrings (platform::applicationVersion, version.toStdString()) > 0,
                                 reading.source->getValue (DataSourceItemKeyURL, i),
                                 reading.source->getValue (DataSourceItemKeySize, i) };
            }
        }

        return reading;
    }

    UpdateFeed::Reading UpdateFeed::install (Reading reading)
    {
        // Swapped, not moved, so the reading given back carries the old source and pairs for the
        // caller to free.
        std::swap (dataSource, reading.source);
        std::swap (feedIndices, reading.feedIndices);

        // Without a self-update in the reading, the held one stays. For example, a feed lacking
        // the application's item keeps an earlier offer.
        if (reading.selfUpdate.has_value())
            std::swap (selfUpdate, *reading.selfUpdate);

        return reading;
    }

    void UpdateFeed::apply (std::unique_ptr<juce::XmlElement> document)
    {
        install (read (std::move (document)));
    }

    juce::String UpdateFeed::getValue (int itemId, const juce::String& key) const
    {
        // A linear scan in feed order, so the lowest feed index paired with the item wins.
        for (const auto& pair : feedIndices)
            if (pair.itemId == itemId)
                return dataSource->getValue (key, pair.feedIndex);

        return {};
    }
}
