/*
 * Decides what becomes of an arrived file: one stat reports as larger than largestUnpackedDownload
 * is revealed and kept, a name not ending in ".zip" is kept, and any other goes through
 * unpackAndStart and is then deleted whatever it returns. unpackAndStart follows the UnpackRun in
 * a fixed order: clear the key's earlier folders, check the archive and its installers, claim
 * room, make a held folder, unpack, then start the installers. A failure after the folder exists
 * removes it again.
 */
#include "hub/downloads/FinishedDownload.h"

#include "hub/downloads/ZipArchive.h"
#include "platform/Launcher.h"
#include "platform/SystemFolders.h"

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include <sys/stat.h>

namespace hub
{
    namespace
    {
        // A size that cannot be read counts as not larger.
        bool isLargerThanUnpackable (const juce::File& file)
        {
            // A failed stat leaves the answer false, so the file goes on to the ".zip" test; the
            // comparison is strict, so exactly largestUnpackedDownload bytes is not larger.
            struct stat info
            {};
            return ::stat (file.getFullPathName().toRawUTF8(), &info) == 0
                   && (juce::int64) info.st_size > largestUnpackedDownload;
        }

        FinishedDownloadOutcome unpackAndStart (const juce::File& archiveFile, const juce::File& extractionFolder,
                                                const juce::String& key, UnpackRun& run,
                                                const std::function<bool()>& shouldStop)
        {
            // An empty File is what prepareExtractionFolder gives when it cannot make the folder;
            // the caller still deletes the archive.
            if (extractionFolder == juce::File())
                return FinishedDownloadOutcome::archiveDamaged;

            // First, so that their room is free for this one.
            run.removeEarlierFolders (extractionFolder, key);

            const ZipArchive archive (archiveFile);

            if (! archive.isValid())
                return FinishedDownloadOutcome::archiveDamaged;

            // In archive order; a name given twice is one file, started once.
            // Exactly ".exe": the test has always respected case.
            std::vector<const ZipArchive::Entry*> installers;
            // Keyed by path: entries "a.exe", "a.exe" and "b.EXE" give one installer, a.exe.
            std::set<juce::String> installerPaths;

            for (const auto& entry : archive.getEntries())
                if (! entry.isFolder && entry.path.endsWith (".exe") && installerPaths.insert (entry.path).second)
                    installers.push_back (&entry);

            // Counted after duplicates drop out: 16 distinct installers pass, 17 refuse the
            // archive.
            if (installers.size() > mostInstallersPerArchive)
                return FinishedDownloadOutcome::archiveDamaged;

            // Before anything is written; folders and small files take far more
            // room than their declared sizes, and other unpacks may be under way.
            auto claim = run.claimRoom (extractionFolder, archive);

            if (claim == nullptr)
                return FinishedDownloadOutcome::archiveDamaged;

            const auto folder = run.makeFolder (extractionFolder, key);

            if (folder == juce::File())
                return FinishedDownloadOutcome::archiveDamaged;

            // The folder itself.
            claim->took (claim->getBlockSize(), 1);

            // Returns the number of entries made; each report lowers the claim by what now sits on
            // disk, so another unpack's measured free room is not reduced twice.
            const auto unpacked =
                archive.unpackInto (folder, shouldStop, claim->getBlockSize(),
                                    [&claim] (juce::int64 bytes, size_t entries) { claim->took (bytes, entries); });
            // Released before any installer starts, handing back whatever the unpack did not use.
            claim.reset();

            // Fewer entries than the archive lists means a stop or a failure; the partial folder
            // goes.
            if (unpacked != archive.getEntries().size())
            {
                run.removeFolder (folder);
                return FinishedDownloadOutcome::archiveDamaged;
            }

            auto started = false;

            for (const auto* entry : installers)
            {
                const auto target = ZipArchive::getTarget (folder, *entry);

                if (target.existsAsFile())
                {
                    // Given the run's descriptor for the folder, or -1 when the run holds none.
                    platform::startFile (target, run.getFolderLock (folder));
                    started = true;
                }
            }

            if (started)
                return FinishedDownloadOutcome::installersStarted;

            platform::openFolder (folder);
            return FinishedDownloadOutcome::folderOpened;
        }
    }

    juce::File prepareExtractionFolder()
    {
        const auto temporary = platform::getUserTemporaryFolder();

        if (temporary == juce::File())
            return {};

        const auto folder = temporary.getChildFile ("com.velm.qjv");
        return platform::ensurePrivateFolder (folder) ? folder : juce::File();
    }

    FinishedDownloadOutcome handleFinishedDownload (const juce::File& file, const juce::File& extractionFolder,
                                                    const juce::String& key, UnpackRun& run,
                                                    const std::function<bool()>& shouldStop)
    {
        if (isLargerThanUnpackable (file))
        {
            platform::revealFile (file);
            return FinishedDownloadOutcome::shownAsTooLarge;
        }

        if (file.getFileExtension() != ".zip")
            return FinishedDownloadOutcome::keptAsIs;

        const auto outcome = unpackAndStart (file, extractionFolder, key, run, shouldStop);
        file.deleteFile();
        return outcome;
    }
}
