/*
 * Decides what becomes of a downloaded file. The size is read with stat first, so an oversized
 * file is only revealed and kept, whatever its extension. A file that is not ".zip" is kept
 * untouched. Otherwise the archive is unpacked into the folder from prepareExtractionFolder, and
 * every ".exe" entry is started, or the folder is opened when there is none. The archive is
 * deleted after any unpacking attempt, including a damaged one.
 */
#include "hub/FinishedDownload.h"

#include "hub/ZipArchive.h"
#include "platform/Launcher.h"
#include "platform/SystemFolders.h"

#include <sys/stat.h>

namespace hub
{
    namespace
    {
        // A size that cannot be read counts as not larger.
        bool isLargerThanUnpackable (const juce::File& file)
        {
            // st_size is read only when stat returns 0. A failed stat gives false, so the file
            // goes on to the extension test.
            struct stat info
            {};
            return ::stat (file.getFullPathName().toRawUTF8(), &info) == 0
                   && (juce::int64) info.st_size > largestUnpackedDownload;
        }

        FinishedDownloadOutcome unpackAndStart (const juce::File& archiveFile, const juce::File& folder,
                                                const std::function<bool()>& shouldStop)
        {
            // An empty File is what prepareExtractionFolder returns when it cannot make the
            // folder. Nothing is unpacked then, and the caller still deletes the archive.
            if (folder == juce::File())
                return FinishedDownloadOutcome::archiveDamaged;

            const ZipArchive archive (archiveFile);
            const auto& entries = archive.getEntries();

            // The unpack's result must equal the number of entries. For example, a stop through
            // shouldStop after 6 of 10 entries gives 6, which is reported as damaged, and nothing
            // is started.
            if (! archive.isValid() || archive.unpackInto (folder, shouldStop) != entries.size())
                return FinishedDownloadOutcome::archiveDamaged;

            auto started = false;

            // Each matching entry is started, not only the first. existsAsFile keeps an entry that
            // was listed but not written on disk from being launched.
            for (const auto& entry : entries)
            {
                const auto target = ZipArchive::getTarget (folder, entry);

                // Exactly ".exe": the test has always respected case.
                if (! entry.isFolder && target.getFileExtension() == ".exe" && target.existsAsFile())
                {
                    platform::startFile (target);
                    started = true;
                }
            }

            if (started)
                return FinishedDownloadOutcome::installersStarted;

            // Reached only when no ".exe" entry was started, so the user sees what was unpacked.
            platform::openFolder (folder);
            return FinishedDownloadOutcome::folderOpened;
        }
    }

    // Gives an empty File when there is no per-user temporary folder or ensurePrivateFolder
    // refuses the folder. handleFinishedDownload then treats any ".zip" as damaged.
    juce::File prepareExtractionFolder()
    {
        const auto temporary = platform::getUserTemporaryFolder();

        if (temporary == juce::File())
            return {};

        const auto folder = temporary.getChildFile ("com.velm.qjv");
        return platform::ensurePrivateFolder (folder) ? folder : juce::File();
    }

    FinishedDownloadOutcome handleFinishedDownload (const juce::File& file, const juce::File& extractionFolder,
                                                    const std::function<bool()>& shouldStop)
    {
        // Tested before the extension, so an oversized ".zip" is revealed and kept rather than
        // unpacked and deleted.
        if (isLargerThanUnpackable (file))
        {
            platform::revealFile (file);
            return FinishedDownloadOutcome::shownAsTooLarge;
        }

        if (file.getFileExtension() != ".zip")
            return FinishedDownloadOutcome::keptAsIs;

        const auto outcome = unpackAndStart (file, extractionFolder, shouldStop);
        // Runs for every unpacking outcome, damaged included. Its result is not checked.
        file.deleteFile();
        return outcome;
    }
}
