#pragma once

#include <juce_core/juce_core.h>

#include <functional>

// What the download manager does with a file once it has arrived, on the
// download's thread: a very large file is only shown in the file manager; a
// ".zip" archive is unpacked into the extraction folder and the ".exe" files
// inside are started (or the folder is opened when there are none), and the
// archive is deleted; any other file is left alone.
namespace hub
{
    // Files larger than this are not unpacked.
    inline constexpr juce::int64 largestUnpackedDownload = 4'200'000'000;

    enum class FinishedDownloadOutcome
    {
        shownAsTooLarge,     // the file manager shows it; kept
        keptAsIs,            // not a ".zip" (the test respects case); kept, not opened
        installersStarted,   // unpacked, every ".exe" entry started; archive deleted
        folderOpened,        // unpacked, no ".exe" entry; the extraction folder opened; archive deleted
        archiveDamaged       // refused or not wholly unpacked; nothing started; archive deleted
    };

    // "com.velm.qjv" in the per-user temporary folder that only the user can
    // write, created (0700) when missing. A nonexistent File when it cannot
    // be made safe.
    juce::File prepareExtractionFolder();

    // Handles the downloaded file as above, unpacking into extractionFolder.
    // shouldStop (may be empty) ends an unpacking early, which then counts
    // as damaged. Programs and folders are opened through the launcher.
    FinishedDownloadOutcome handleFinishedDownload (const juce::File& file, const juce::File& extractionFolder,
                                                    const std::function<bool()>& shouldStop);
}
