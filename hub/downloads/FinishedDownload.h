#pragma once

#include <juce_core/juce_core.h>

#include <functional>

// What the download manager does with a file once it has arrived, on the
// download's thread: a very large file is only shown in the file manager; a
// ".zip" archive is unpacked into a fresh folder of its own inside the
// extraction folder (so that archives unpacked together each start their own
// installers) and each distinct ".exe" file inside is started once (or that
// folder is opened when there are none), and the archive is deleted; any
// other file is left alone.
namespace hub
{
    // Files larger than this are not unpacked, and no archive unpacks to more.
    inline constexpr juce::int64 largestUnpackedDownload = 4'200'000'000;

    // An archive with more installers than this is damaged: it would start
    // them all at once.
    inline constexpr size_t mostInstallersPerArchive = 16;

    enum class FinishedDownloadOutcome
    {
        shownAsTooLarge,     // the file manager shows it; kept
        keptAsIs,            // not a ".zip" (the test respects case); kept, not opened
        installersStarted,   // unpacked, each distinct ".exe" entry started once; archive deleted
        folderOpened,        // unpacked, no ".exe" entry; its folder opened; archive deleted
        archiveDamaged       // refused, not wholly unpacked, more than mostInstallersPerArchive
                             // installers, or declared sizes past the free space or
                             // largestUnpackedDownload; nothing started, nothing of it
                             // left in the extraction folder; archive deleted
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
