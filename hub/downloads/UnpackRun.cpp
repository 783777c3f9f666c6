#include "hub/downloads/UnpackRun.h"

#include "catalogue/SafeFileName.h"
#include "platform/PosixFiles.h"

#include <juce_cryptography/juce_cryptography.h>

#include <algorithm>
#include <string>

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <time.h>

namespace hub
{
    namespace
    {
        constexpr time_t folderLifetime = 24 * 60 * 60;
        constexpr size_t suffixLength = 6;   // mkdtemp's "XXXXXX"

        // "<key>.XXXXXX" in the extraction folder: the template mkdtemp makes
        // the key's folders from. A key no file name takes (a product title
        // with "/", say), or none, is named by its digest, so that such keys
        // keep apart from one another.
        juce::File getFolderTemplate (const juce::File& extractionFolder, const juce::String& key)
        {
            const auto name = key.toLowerCase();
            const auto byDigest =
                "download-" + juce::SHA256 (name.toUTF8()).toHexString().substring (0, 16) + ".XXXXXX";

            if (name.isEmpty())
                return extractionFolder.getChildFile (byDigest);

            return catalogue::getSafeChildFile (extractionFolder, name + ".XXXXXX", byDigest);
        }

        // A name mkdtemp gives from a template "<name>.XXXXXX".
        bool isUnpackFolderName (const std::string& name)
        {
            if (name.size() < suffixLength + 2 || name[name.size() - suffixLength - 1] != '.')
                return false;

            return std::all_of (name.end() - (long) suffixLength, name.end(),
                                [] (char c)
                                { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); });
        }
    }

    UnpackRoom measureFreeRoom (const juce::File& folder)
    {
        struct statvfs info
        {};

        if (::statvfs (folder.getFullPathName().toRawUTF8(), &info) != 0)
            return {};

        const auto available = (unsigned long long) info.f_bavail * (unsigned long long) info.f_frsize;

        UnpackRoom room;
        room.bytes = (juce::int64) std::min (available, (unsigned long long) largestUnpackedDownload);

        if (info.f_frsize > 0)
            room.blockSize = (juce::int64) info.f_frsize;

        // Some file systems (btrfs, tmpfs without a bound) have no fixed number.
        room.entries = info.f_files == 0 ? -1 : (juce::int64) info.f_favail;
        return room;
    }

    UnpackRun::UnpackRun (MeasureRoom measure)
        : measureRoom (std::move (measure))
    {
    }

    UnpackRoom UnpackRun::getRoom (const juce::File& extractionFolder) const
    {
        return measureRoom ? measureRoom (extractionFolder) : UnpackRoom {};
    }

    juce::File UnpackRun::makeFolder (const juce::File& extractionFolder, const juce::String& key)
    {
        auto pattern = getFolderTemplate (extractionFolder, key).getFullPathName().toStdString();

        // Made and noted at once, so that no removal can come between.
        const std::lock_guard<std::mutex> guard (lock);

        if (::mkdtemp (pattern.data()) == nullptr)
            return {};

        const auto folder = juce::String::fromUTF8 (pattern.c_str());
        madeFolders.insert (folder);
        return juce::File (folder);
    }

    void UnpackRun::removeFolder (const juce::File& folder)
    {
        platform::removeFolder (folder.getFullPathName().toStdString());

        const std::lock_guard<std::mutex> guard (lock);
        madeFolders.erase (folder.getFullPathName());
    }

    void UnpackRun::removeEarlierFolders (const juce::File& extractionFolder, const juce::String& key)
    {
        const auto root = extractionFolder.getFullPathName().toStdString();
        const platform::FileDescriptor folder (::open (root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        const auto names = folder.fd >= 0 ? platform::entryNames (folder.fd) : std::nullopt;

        if (! names)
            return;

        auto prefix = getFolderTemplate (extractionFolder, key).getFileName().toStdString();
        prefix.resize (prefix.size() - suffixLength);
        const auto oldest = ::time (nullptr) - folderLifetime;

        for (const auto& name : *names)
        {
            const auto path = root + "/" + name;
            struct stat info
            {};

            if (! isUnpackFolderName (name) || ::fstatat (folder.fd, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0
                || ! S_ISDIR (info.st_mode))
                continue;

            const auto ofKey =
                name.size() == prefix.size() + suffixLength && name.compare (0, prefix.size(), prefix) == 0;

            if (! ofKey && info.st_mtime > oldest)
                continue;

            {
                const std::lock_guard<std::mutex> guard (lock);

                if (madeFolders.count (juce::String::fromUTF8 (path.c_str())) != 0)
                    continue;
            }

            platform::removeFolder (path);
        }
    }
}
