/*
 * Feeds saved PE inputs to the fuzzer entry point LLVMFuzzerTestOneInput and expects 0 from every
 * call. The first test replays each input unchanged, and the second replays seeded random
 * mutations of each one. Both tests walk the same flat listing of the corpus folder. Every input
 * passes through runInput, so the callee always sees a buffer of exactly the input's size. All
 * mutation choices come from one juce::Random seeded by getSeed, so a printed seed replays the
 * same sequence of mutated inputs.
 */
#include "tests/catalogue/PeFixtures.h"

#include <gtest/gtest.h>

#include <juce_core/juce_core.h>

#include <cstdlib>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size);

namespace
{
    int runInput (const juce::MemoryBlock& input)
    {
        // An exact-size heap copy, so that AddressSanitizer sees any overread.
        std::vector<uint8_t> copy (static_cast<const uint8_t*> (input.getData()),
                                   static_cast<const uint8_t*> (input.getData()) + input.getSize());
        return LLVMFuzzerTestOneInput (copy.data(), copy.size());
    }

    juce::Array<juce::File> corpusFiles()
    {
        // Only the top level of the folder is listed, and only files; subfolders are not searched.
        return juce::File (QUILLON_PE_CORPUS).findChildFiles (juce::File::findFiles, false, "*");
    }

    juce::int64 getSeed()
    {
        const auto* text = std::getenv ("QUILLON_FUZZ_SEED");
        // Without the variable the seed is fixed, so every run mutates alike; getLargeIntValue
        // reads text that is not a number as 0.
        return text != nullptr ? juce::String (text).getLargeIntValue() : 4150;
    }
}

TEST (CataloguePeCorpus, ReplaysEveryCorpusFile)
{
    const auto files = corpusFiles();
    // An empty or missing corpus fails the test instead of passing with nothing replayed.
    ASSERT_FALSE (files.isEmpty()) << "no corpus in " << QUILLON_PE_CORPUS;

    for (const auto& file : files)
    {
        juce::MemoryBlock data;
        ASSERT_TRUE (file.loadFileAsData (data)) << file.getFullPathName();
        EXPECT_EQ (runInput (data), 0) << file.getFileName();
    }
}

TEST (CataloguePeCorpus, SeededMutationsOfTheCorpus)
{
    const auto seed = getSeed();
    std::cout << "mutation seed " << seed << " (set QUILLON_FUZZ_SEED to repeat another)\n";
    juce::Random random (seed);

    for (const auto& file : corpusFiles())
    {
        juce::MemoryBlock original;
        ASSERT_TRUE (file.loadFileAsData (original));

        // The size guard keeps random.nextInt from being called with a bound of 0 for an empty
        // file.
        for (int round = 0; round < 2000 && original.getSize() > 0; ++round)
        {
            // Each round starts again from the unmodified original, so changes never pile up from
            // one round to the next.
            auto mutated = original;
            auto* bytes = static_cast<uint8_t*> (mutated.getData());

            // A few bytes at random places, biased towards the headers and
            // towards the values that steer offsets and counts.
            for (int changes = 1 + random.nextInt (4); --changes >= 0;)
            {
                // Half the time the write lands in the first 1024 bytes, or in the whole file if
                // it is shorter; a 300-byte file gives a limit of 300 either way. The enclosing
                // loop runs 1 to 4 times, since nextInt (4) yields 0 to 3.
                const auto limit =
                    random.nextBool() ? juce::jmin ((int) mutated.getSize(), 1024) : (int) mutated.getSize();
                const uint8_t interesting[] = { 0x00, 0x01, 0x7f, 0x80, 0xff, 0x10 };
                bytes[random.nextInt (limit)] =
                    random.nextBool() ? interesting[random.nextInt (6)] : (uint8_t) random.nextInt (256);
            }

            // In one round out of four the copy is also cut to a random length, from 0 up to one
            // byte short of its size.
            if (random.nextInt (4) == 0)
                mutated.setSize ((size_t) random.nextInt ((int) mutated.getSize()));

            EXPECT_EQ (runInput (mutated), 0) << file.getFileName() << " round " << round;
        }
    }
}
