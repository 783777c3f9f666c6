// A full read of an appcast (load, then every visible item's title, version
// and address, as the hub's update check does) beside the bare parse of the
// same text. Target: the full read within twice the bare parse at 10,000 items.
#include "hub/CRssDataSource.h"

#include <benchmark/benchmark.h>

namespace
{
    juce::String makeFeed (int items)
    {
        juce::MemoryOutputStream text;
        text << "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<rss version=\"2.0\"><channel><title>Products</title>\n";

        for (int i = 0; i < items; ++i)
        {
            const juce::String n (i);
            text << "<item><title>Product " << n << "</title>"
                 << "<description lang=\"en\">Product " << n << " for Windows.</description>"
                 << "<description lang=\"ja\">" << juce::String::fromUTF8 ("製品 ") << n << "</description>"
                 << "<category>" << (i % 4 == 3 ? "Mac" : "Windows") << "</category>"
                 << "<pubDate>Fri, 03 Mar 2023 10:00:00 +0000</pubDate>"
                 << "<enclosure url=\"http://127.0.0.1:47810/downloads/Product_" << n
                 << "_Setup.zip\" sparkle:version=\"1." << (i % 10) << "." << n << "\" length=\"" << (1000 + i)
                 << "\"/></item>\n";
        }

        text << "</channel></rss>\n";
        return text.toUTF8();
    }

    void bareParse (benchmark::State& state)
    {
        const auto text = makeFeed ((int) state.range (0));

        for (auto _ : state)
            benchmark::DoNotOptimize (juce::parseXML (text));
    }

    void fullRead (benchmark::State& state)
    {
        const auto text = makeFeed ((int) state.range (0));

        for (auto _ : state)
        {
            const auto document = juce::parseXML (text);
            CRssDataSource source;
            source.load (document.get());

            for (int i = 0; i < source.getCount(); ++i)
            {
                benchmark::DoNotOptimize (source.getValue (DataSourceItemKeyTitle, i));
                benchmark::DoNotOptimize (source.getValue (DataSourceItemKeyVersion, i));
                benchmark::DoNotOptimize (source.getValue (DataSourceItemKeyURL, i));
            }
        }
    }
}

BENCHMARK (bareParse)->Arg (100)->Arg (1000)->Arg (10000)->Unit (benchmark::kMillisecond);
BENCHMARK (fullRead)->Arg (100)->Arg (1000)->Arg (10000)->Unit (benchmark::kMillisecond);

BENCHMARK_MAIN();
