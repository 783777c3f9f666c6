#include "hub/downloads/FinishedDownload.h"

#include "hub/downloads/ZipArchive.h"
#include "platform/Launcher.h"
#include "platform/SystemFolders.h"

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include <ftw.h>
#include <stdlib.h>
#include <stdio.h>
#include <sys/stat.h>
#include <sys/statvfs.h>

namespace hub
{
    namespace
    {
        // A size that cannot be read counts as not larger.
        bool isLargerThanUnpackable (const juce::File& file)
        {
            struct stat info
            {};
            return ::stat (file.getFullPathName().toRawUTF8(), &info) == 0
                   && (juce::int64) info.st_size > largestUnpackedDownload;
        }

        // What this unpack may write: the free space of the folder's file
        // system, and never more than the fixed ceiling.
        juce::int64 getRoom (const juce::File& folder)
        {
            struct statvfs info
            {};

            if (::statvfs (folder.getFullPathName().toRawUTF8(), &info) != 0)
                return 0;

            const auto available = (unsigned long long) info.f_bavail * (unsigned long long) info.f_frsize;
            return (juce::int64) std::min (available, (unsigned long long) largestUnpackedDownload);
        }

        // A new folder (0700) inside the extraction folder that no other
        // unpack can take. A nonexistent File when it cannot be made.
        juce::File makeOwnFolder (const juce::File& extractionFolder)
        {
            auto pattern = extractionFolder.getFullPathName().toStdString() + "/archive.XXXXXX";

            if (::mkdtemp (pattern.data()) == nullptr)
                return {};

            return juce::File (juce::String::fromUTF8 (pattern.c_str()));
        }

        // Removes what an unpack wrote. Names inside come from the archive,
        // so the toolkit's path handling is kept out, and links are not
        // followed (none are ever written).
        void removeAll (const juce::File& folder)
        {
            // Goes on past a name it cannot remove, to remove the rest.
            const auto removeOne = [] (const char* path, const struct stat*, int, FTW*)
            {
                ::remove (path);
                return 0;
            };

            ::nftw (folder.getFullPathName().toRawUTF8(), removeOne, 16, FTW_DEPTH | FTW_PHYS);
        }

        FinishedDownloadOutcome unpackAndStart (const juce::File& archiveFile, const juce::File& extractionFolder,
                                                const std::function<bool()>& shouldStop)
        {
            if (extractionFolder == juce::File())
                return FinishedDownloadOutcome::archiveDamaged;

            const ZipArchive archive (archiveFile);

            if (! archive.isValid())
                return FinishedDownloadOutcome::archiveDamaged;

            // In archive order; a name given twice is one file, started once.
            // Exactly ".exe": the test has always respected case.
            std::vector<const ZipArchive::Entry*> installers;
            std::set<juce::String> installerPaths;

            for (const auto& entry : archive.getEntries())
                if (! entry.isFolder && entry.path.endsWith (".exe") && installerPaths.insert (entry.path).second)
                    installers.push_back (&entry);

            // Both before anything is written.
            if (installers.size() > mostInstallersPerArchive || archive.getTotalSize() > getRoom (extractionFolder))
                return FinishedDownloadOutcome::archiveDamaged;

            const auto folder = makeOwnFolder (extractionFolder);

            if (folder == juce::File())
                return FinishedDownloadOutcome::archiveDamaged;

            if (archive.unpackInto (folder, shouldStop) != archive.getEntries().size())
            {
                removeAll (folder);
                return FinishedDownloadOutcome::archiveDamaged;
            }

            auto started = false;

            for (const auto* entry : installers)
            {
                const auto target = ZipArchive::getTarget (folder, *entry);

                if (target.existsAsFile())
                {
                    platform::startFile (target);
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
                                                    const std::function<bool()>& shouldStop)
    {
        if (isLargerThanUnpackable (file))
        {
            platform::revealFile (file);
            return FinishedDownloadOutcome::shownAsTooLarge;
        }

        if (file.getFileExtension() != ".zip")
            return FinishedDownloadOutcome::keptAsIs;

        const auto outcome = unpackAndStart (file, extractionFolder, shouldStop);
        file.deleteFile();
        return outcome;
    }
}
