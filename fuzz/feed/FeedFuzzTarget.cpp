#include "fuzz/feed/FeedFuzzTarget.h"

#include "hub/feed/CRssDataSource.h"
#include "hub/feed/CVSURssParser.h"
#include "hub/feed/FeedDocument.h"

#include <algorithm>

namespace fuzzing
{
    void exerciseFeed (const std::uint8_t* data, std::size_t size)
    {
        // The same conversion the hub's URL reads make of an answer's bytes.
        const auto text = juce::String::createStringFromData (data, (int) std::min<std::size_t> (size, 1 << 30));
        const auto document = hub::parseFeedDocument (text);

        const char* const keys[] = { DataSourceItemKeyTitle, DataSourceItemKeyDescription, DataSourceItemKeyVersion,
                                     DataSourceItemKeySize,  DataSourceItemKeyURL,         DataSourceItemKeyDate,
                                     "datasourceitemkeyurl", "DataSourceItemKey",          "" };

        CRssDataSource source;
        source.load (document.get());

        // Every index that can hold a value lies below the item count; the
        // count itself may claim more.
        const CVSURssParser parser (document.get());

        for (int index = -1; index <= parser.getItemCount(); ++index)
            for (const auto* key : keys)
                source.getValue (key, index);

        source.getValue (DataSourceItemKeyTitle, source.getCount());

        for (int index = -1; index <= parser.getItemCount(); ++index)
        {
            parser.getDescriptionForLanguage (index, "ja");
            parser.getDescriptionForLanguage (index, {});
            parser.getItem (index);
        }

        parser.getVisibleItemIndices();

        // A later answer replaces the earlier one completely.
        source.load (nullptr);
        source.getValue (DataSourceItemKeyTitle, 0);
    }
}
