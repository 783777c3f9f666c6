#pragma once

#include <juce_core/juce_core.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace testing_support
{
    // One entry of an archive written byte by byte, so that a test can make
    // what no zip tool writes: any name bytes, false sizes, shared data.
    struct RawZipEntry
    {
        RawZipEntry (std::string entryName, std::string entryData, bool isDeflated = true,
                     std::optional<juce::uint32> sizeToDeclare = {}, std::optional<size_t> sharedEntry = {})
            : name (std::move (entryName)),
              data (std::move (entryData)),
              deflated (isDeflated),
              declaredSize (sizeToDeclare),
              sharesDataOf (sharedEntry)
        {
        }

        std::string name;   // the bytes recorded; a trailing "/" makes a folder
        std::string data;
        bool deflated = true;

        // Recorded in place of the data's true size.
        std::optional<juce::uint32> declaredSize;

        // An earlier entry whose local header and data this one names,
        // with its sizes and checksum; this one then writes none of its own.
        std::optional<size_t> sharesDataOf;
    };

    std::string makeRawZip (const std::vector<RawZipEntry>& entries);
}
