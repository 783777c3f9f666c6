#pragma once

#include "hub/downloads/UnpackRun.h"

#include <juce_core/juce_core.h>

#include <functional>

// What the download manager does with a file once it has arrived, on the
// download's thread: a very large file is only shown in the file manager; a
// ".zip" archive is unpacked into a fresh folder of its own inside the
// extraction folder (hub/downloads/UnpackRun.h says which and how long it is
// kept) and each distinct ".exe" file inside is started once, holding that
// folder (or the folder is opened when there are none), and the archive is
// deleted; any other file is left alone.
namespace hub
{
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
                             // installers, or taking more room (its blocks and file-system
                             // entries) than the run's room leaves beside the unpacks under
                             // way, or than largestUnpackedDownload; nothing started,
                             // nothing of it left in the extraction folder; archive deleted
    };

    // "com.velm.qjv" in the per-user temporary folder that only the user can
    // write, created (0700) when missing. A nonexistent File when it cannot
    // be made safe.
    juce::File prepareExtractionFolder();

    // Handles the downloaded file of the download key as above, unpacking
    // into extractionFolder as part of run. shouldStop (may be empty) ends an
    // unpacking early, which then counts as damaged. Programs and folders are
    // opened through the launcher.
    FinishedDownloadOutcome handleFinishedDownload (const juce::File& file, const juce::File& extractionFolder,
                                                    const juce::String& key, UnpackRun& run,
                                                    const std::function<bool()>& shouldStop);
}
