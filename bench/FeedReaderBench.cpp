// A full read of an appcast (load, then every visible item's title, version
// and address) and the hub database's own path (the guarded parse, then the
// feed taken over without a copy and paired with the plug-in items) beside
// the bare and the guarded parse of the same text. Targets at 10,000 items:
// the full read within twice the bare parse, the database's path within 1.3
// times the parse it needs.
#include "bench/BenchSupport.h"
#include "catalogue/PluginInfo.h"
#include "hub/feed/CRssDataSource.h"
#include "hub/feed/FeedDocument.h"
#include "hub/feed/UpdateFeed.h"
#include "platform/ApplicationInfo.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

namespace
{
    // Items titled like the plug-ins first, then products the hub does not
    // know, and the hub itself last.
    juce::String makeFeed (int items)
    {
        juce::MemoryOutputStream text;
        text << "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<rss version=\"2.0\"><channel><title>Products</title>\n";

        for (int i = 0; i < items; ++i)
        {
            const juce::String n (i);
            const auto title = i == items - 1              ? juce::String (platform::applicationName)
                               : i < (int) kPlugins.size() ? juce::String (kPlugins[(size_t) i].title)
                                                           : "Product " + n;
            text << "<item><title>" << title << "</title>"
                 << "<description lang=\"en\">Product " << n << " for Windows.</description>"
                 << "<description lang=\"ja\">" << juce::String::fromUTF8 ("製品 ") << n << "</description>"
                 << "<category>" << (i % 4 == 3 && i != items - 1 ? "Mac" : "Windows") << "</category>"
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

    // The guarded parse the hub uses for every answer of the update service.
    void guardedParse (benchmark::State& state)
    {
        const auto text = makeFeed ((int) state.range (0));

        for (auto _ : state)
            benchmark::DoNotOptimize (hub::parseFeedDocument (text));
    }

    // What a database pass does with the service's answer: the guarded parse,
    // then the feed taken over without a copy, paired with the plug-in items
    // and put in place of the one held, whose document is freed.
    void databaseApply (benchmark::State& state)
    {
        const auto text = makeFeed ((int) state.range (0));
        hub::UpdateFeed feed;

        for (auto _ : state)
            feed.apply (hub::parseFeedDocument (text));

        if (feed.getSelfUpdateURL().isEmpty())
            state.SkipWithError ("the hub's own item was not found");
    }
}

namespace
{
    // The console's report, and the medians kept for the table lines.
    class MedianKeeper final : public benchmark::ConsoleReporter
    {
    public:
        void ReportRuns (const std::vector<Run>& runs) override
        {
            for (const auto& run : runs)
                if (run.run_type == Run::RT_Aggregate && run.aggregate_name == "median" && ! run.error_occurred)
                    medians[run.run_name.str()] = run.GetAdjustedRealTime();

            ConsoleReporter::ReportRuns (runs);
        }

        // The ratio of two medians as a table line, when both were measured.
        void printRow (const juce::String& figure, const std::string& measured, const std::string& reference,
                       const juce::String& target) const
        {
            const auto m = medians.find (measured), r = medians.find (reference);

            if (m != medians.end() && r != medians.end())
                bench::printTableRow ({ figure, m->second, "ms", r->second, target });
        }

    private:
        std::map<std::string, double> medians;
    };
}

BENCHMARK (bareParse)->Arg (100)->Arg (1000)->Arg (10000)->Unit (benchmark::kMillisecond);
BENCHMARK (guardedParse)->Arg (10000)->Unit (benchmark::kMillisecond);
BENCHMARK (fullRead)->Arg (100)->Arg (1000)->Arg (10000)->Unit (benchmark::kMillisecond);
BENCHMARK (databaseApply)->Arg (1000)->Arg (10000)->Unit (benchmark::kMillisecond);

// Unless told otherwise, every benchmark runs ten times with the runs in
// random order, so that the machine's noise hits all of them alike; compare
// the medians.
int main (int argc, char** argv)
{
    std::vector<char*> arguments (argv, argv + argc);
    std::string repetitions = "--benchmark_repetitions=10";
    std::string interleaving = "--benchmark_enable_random_interleaving=true";
    std::string aggregates = "--benchmark_report_aggregates_only=true";

    const auto given = [&] (const char* prefix)
    {
        return std::any_of (arguments.begin() + 1, arguments.end(),
                            [prefix] (const char* argument) { return std::string (argument).rfind (prefix, 0) == 0; });
    };

    if (! given ("--benchmark_repetitions"))
        for (auto* flag : { &repetitions, &interleaving, &aggregates })
            arguments.push_back (flag->data());

    auto count = (int) arguments.size();
    benchmark::Initialize (&count, arguments.data());

    if (benchmark::ReportUnrecognizedArguments (count, arguments.data()))
        return 1;

    MedianKeeper reporter;
    benchmark::RunSpecifiedBenchmarks (&reporter);
    reporter.printRow ("feed: full read, 10,000 items (vs bare parse)", "fullRead/10000", "bareParse/10000", "<= 2");
    reporter.printRow ("feed: database path, 10,000 items (vs guarded parse)", "databaseApply/10000",
                       "guardedParse/10000", "<= 1.3");
    benchmark::Shutdown();
    return 0;
}
