#include "hub/downloads/UnpackRun.h"

#include "catalogue/SafeFileName.h"
#include "hub/downloads/ZipArchive.h"
#include "platform/PosixFiles.h"

#include <juce_cryptography/juce_cryptography.h>

#include <algorithm>
#include <cerrno>
#include <limits>
#include <string>

#include <fcntl.h>
#include <stdlib.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <time.h>
#include <unistd.h>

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

        // Some file systems take no lock of a folder (NFS takes no exclusive
        // one on a descriptor opened for reading); there, a folder is kept
        // while the run that made it lasts only, as it was before folders
        // were locked, rather than never removed.
        bool takesNoLock (int error)
        {
            return error != EWOULDBLOCK && error != EINTR;
        }

        // The extraction folder, opened and held exclusively for as long as
        // the descriptor is (-1 when it cannot be opened). Each holder opens
        // its own, so that threads of one run exclude one another too.
        int holdExtractionFolder (const std::string& root)
        {
            const auto folder = ::open (root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);

            while (folder >= 0 && ::flock (folder, LOCK_EX) != 0 && errno == EINTR)
            {
            }

            return folder;
        }

        // Whether no one holds the open unpack folder: locked exclusively
        // then, for as long as it is open, or where the file system takes no
        // lock, not held by anything this run can see.
        bool lockUnused (int folder)
        {
            return ::flock (folder, LOCK_EX | LOCK_NB) == 0 || takesNoLock (errno);
        }
    }

    UnpackRun::RoomClaim::RoomClaim (UnpackRun& owner, std::list<Claim>::iterator made, juce::int64 size)
        : run (owner), claim (made), blockSize (size)
    {
    }

    UnpackRun::RoomClaim::~RoomClaim()
    {
        const std::lock_guard<std::mutex> guard (run.lock);
        run.claims.erase (claim);
    }

    void UnpackRun::RoomClaim::took (juce::int64 bytes, size_t entries)
    {
        const std::lock_guard<std::mutex> guard (run.lock);
        claim->bytes = juce::jmax<juce::int64> (0, claim->bytes - bytes);
        claim->entries = juce::jmax<juce::int64> (0, claim->entries - (juce::int64) entries);
    }

    UnpackRoom measureFreeRoom (const juce::File& folder)
    {
        struct statvfs info
        {};

        if (::statvfs (folder.getFullPathName().toRawUTF8(), &info) != 0)
            return {};

        const auto available = (unsigned long long) info.f_bavail * (unsigned long long) info.f_frsize;

        UnpackRoom room;
        room.bytes = (juce::int64) std::min (available, (unsigned long long) std::numeric_limits<juce::int64>::max());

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

    UnpackRun::~UnpackRun()
    {
        for (const auto& [folder, descriptor] : heldFolders)
            ::close (descriptor);
    }

    std::unique_ptr<UnpackRun::RoomClaim> UnpackRun::claimRoom (const juce::File& extractionFolder,
                                                                const ZipArchive& archive)
    {
        struct stat folder
        {};

        if (::stat (extractionFolder.getFullPathName().toRawUTF8(), &folder) != 0)
            return {};

        // Measured with the claims held, so that two unpacks cannot both take
        // the room that fits only one.
        const std::lock_guard<std::mutex> guard (lock);
        const auto room = measureRoom ? measureRoom (extractionFolder) : UnpackRoom {};
        const auto blockSize = room.blockSize > 0 ? room.blockSize : 4096;

        // The unpack's own folder counts too.
        const auto bytes = archive.getSpaceNeeded (blockSize) + blockSize;
        const auto entries = (juce::int64) archive.getNumEntriesMade() + 1;
        juce::int64 otherBytes = 0, otherEntries = 0;

        for (const auto& other : claims)
        {
            if (other.fileSystem == folder.st_dev)
            {
                otherBytes += other.bytes;
                otherEntries += other.entries;
            }
        }

        if (bytes > largestUnpackedDownload || bytes > room.bytes - otherBytes
            || (room.entries >= 0 && entries > room.entries - otherEntries))
            return {};

        claims.push_back ({ folder.st_dev, bytes, entries });
        return std::unique_ptr<RoomClaim> (new RoomClaim (*this, std::prev (claims.end()), blockSize));
    }

    juce::File UnpackRun::makeFolder (const juce::File& extractionFolder, const juce::String& key)
    {
        const auto root = extractionFolder.getFullPathName().toStdString();
        auto pattern = getFolderTemplate (extractionFolder, key).getFullPathName().toStdString();

        // Made and held at once, so that no removal can come between.
        const platform::FileDescriptor extraction (holdExtractionFolder (root));

        if (extraction.fd < 0 || ::mkdtemp (pattern.data()) == nullptr)
            return {};

        const auto held = ::open (pattern.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);

        if (held < 0 || (::flock (held, LOCK_SH | LOCK_NB) != 0 && ! takesNoLock (errno)))
        {
            if (held >= 0)
                ::close (held);

            ::rmdir (pattern.c_str());
            return {};
        }

        const auto folder = juce::String::fromUTF8 (pattern.c_str());
        const std::lock_guard<std::mutex> guard (lock);

        // A name comes again only when something else removed the folder
        // that had it: its lock holds nothing any more.
        if (const auto [where, added] = heldFolders.emplace (folder, held); ! added)
        {
            ::close (where->second);
            where->second = held;
        }

        return juce::File (folder);
    }

    int UnpackRun::getFolderLock (const juce::File& folder) const
    {
        const std::lock_guard<std::mutex> guard (lock);
        const auto found = heldFolders.find (folder.getFullPathName());
        return found != heldFolders.end() ? found->second : -1;
    }

    void UnpackRun::removeFolder (const juce::File& folder)
    {
        // Still held while it goes.
        platform::removeFolder (folder.getFullPathName().toStdString());

        const std::lock_guard<std::mutex> guard (lock);
        const auto found = heldFolders.find (folder.getFullPathName());

        if (found != heldFolders.end())
        {
            ::close (found->second);
            heldFolders.erase (found);
        }
    }

    void UnpackRun::removeEarlierFolders (const juce::File& extractionFolder, const juce::String& key)
    {
        const auto root = extractionFolder.getFullPathName().toStdString();
        const platform::FileDescriptor folder (holdExtractionFolder (root));
        const auto names = folder.fd >= 0 ? platform::entryNames (folder.fd) : std::nullopt;

        if (! names)
            return;

        auto prefix = getFolderTemplate (extractionFolder, key).getFileName().toStdString();
        prefix.resize (prefix.size() - suffixLength);
        const auto oldest = ::time (nullptr) - folderLifetime;

        for (const auto& name : *names)
        {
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

                if (heldFolders.count (juce::String::fromUTF8 ((root + "/" + name).c_str())) != 0)
                    continue;
            }

            // Emptied through the descriptor it is locked on; a folder another
            // run made, or that an installer was started from, is held by them
            // until they end.
            platform::removeFolderIn (folder.fd, name, lockUnused);
        }
    }
}
