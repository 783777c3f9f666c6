/*
 * Feeds saved fuzz inputs and a few generated hostile inputs to the fuzzer's entry point. Nothing
 * about the result is checked: a case passes when every input returns.
 */
#include "fuzz/feed/FeedFuzzTarget.h"

#include <juce_core/juce_core.h>

#include <gtest/gtest.h>

// Replays every saved fuzz input through the same entry point the fuzzer
// uses, so a crash once found stays found.
TEST (FeedCorpus, EveryInputRunsThroughTheReader)
{
    const juce::File corpus (QUILLON_FEED_CORPUS);
    const auto inputs = corpus.findChildFiles (juce::File::findFiles, false);
    // An empty or missing corpus folder fails here, rather than passing with nothing replayed.
    ASSERT_FALSE (inputs.isEmpty()) << corpus.getFullPathName();

    for (const auto& input : inputs)
    {
        SCOPED_TRACE (input.getFileName().toStdString());
        juce::MemoryBlock bytes;
        ASSERT_TRUE (input.loadFileAsData (bytes));
        fuzzing::exerciseFeed (static_cast<const std::uint8_t*> (bytes.getData()), bytes.getSize());
    }
}

TEST (FeedCorpus, HostileInputsBuiltInPlace)
{
    // Too large to keep as files.
    const std::string inputs[] = {
        std::string (300000, '<'),
        []
        {
            std::string s;
            for (int i = 0; i < 100000; ++i)
                s += "<a>";
            return s;
        }(),
        []
        {
            std::string s = "<rss><channel>";
            for (int i = 0; i < 100; ++i)
                s += "<item><title>";
            return s;
        }(),
        "<rss><channel><item visible=\"99999999999999999999\"><category>Windows</category></item>"
        "<item visible=\"99999999999999999999\"><category>Windows</category></item></channel></rss>",
        std::string ("\xff\xfe<\0r\0s\0s\0/\0>\0", 14),
    };

    for (const auto& input : inputs)
        fuzzing::exerciseFeed (reinterpret_cast<const std::uint8_t*> (input.data()), input.size());
}
