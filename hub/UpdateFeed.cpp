#include "hub/UpdateFeed.h"

#include "catalogue/PluginInfo.h"
#include "catalogue/VersionComparison.h"
#include "platform/ApplicationInfo.h"

#include <array>

namespace hub
{
    namespace
    {
        // The rows' titles as the toolkit's strings, made once rather than for
        // every feed item.
        const std::array<juce::String, kPlugins.size()>& getPluginTitles()
        {
            static const auto titles = []
            {
                std::array<juce::String, kPlugins.size()> made;

                for (size_t row = 0; row < kPlugins.size(); ++row)
                    made[row] = juce::String::fromUTF8 (kPlugins[row].title.c_str());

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

    void UpdateFeed::apply (std::unique_ptr<juce::XmlElement> document)
    {
        dataSource->load (std::move (document));
        feedIndices.clear();

        const auto count = dataSource->getCount();

        if (count <= 0)
            return;

        // A "visible" marker in the received document can make the count claim
        // far more items than there are; past the visible ones every title
        // reads empty and pairs with nothing, so they are not walked.
        const auto visible = juce::jmin (count, dataSource->getNumVisibleItems());
        const auto& titles = getPluginTitles();
        const juce::String applicationName (platform::applicationName);

        for (int i = 0; i < visible; ++i)
        {
            const auto title = dataSource->getValue (DataSourceItemKeyTitle, i);

            for (size_t row = 0; row < titles.size(); ++row)
                if (CRssParser::equalsWithoutCase (title, titles[row]))
                    feedIndices.push_back ({ kPlugins[row].itemId, i });

            if (CRssParser::equalsWithoutCase (title, applicationName))
            {
                selfUpdateURL = dataSource->getValue (DataSourceItemKeyURL, i);
                const auto version = dataSource->getValue (DataSourceItemKeyVersion, i);
                selfUpdateAvailable = compareVersionStrings (platform::applicationVersion, version.toStdString()) > 0;
            }
        }
    }

    juce::String UpdateFeed::getValue (int itemId, const juce::String& key) const
    {
        for (const auto& pair : feedIndices)
            if (pair.itemId == itemId)
                return dataSource->getValue (key, pair.feedIndex);

        return {};
    }
}
