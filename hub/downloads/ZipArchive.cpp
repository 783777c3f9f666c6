/*
 * Reads a ZIP archive's central directory once, when constructed, and unpacks its entries into a
 * folder without following links. readDirectory finds the end record and decodes every directory
 * record into an Entry, refusing split, ZIP64, encrypted and link entries, unknown methods and
 * unsafe paths; countMadeEntries then counts the files and folders an unpack makes, and
 * readLocalHeaders locates each entry's data and checks that no two spans overlap. A failed read
 * leaves the archive invalid, with no entries. unpackInto writes the entries in directory order,
 * each into a temporary file that is renamed into place once its size and CRC match. It reports
 * every block and entry it takes through Taken, so the caller can follow the room used.
 */
#include "hub/downloads/ZipArchive.h"

#include "catalogue/SafeFileName.h"
#include "platform/PosixFiles.h"

#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

namespace hub
{
    namespace
    {
        // The ZIP record signatures, read little-endian: end of central directory, central
        // directory record and local file header.
        constexpr juce::uint32 endSignature = 0x06054b50;
        constexpr juce::uint32 directorySignature = 0x02014b50;
        constexpr juce::uint32 localSignature = 0x04034b50;

        // The fixed sizes of those records, before their variable name, extra and comment fields.
        constexpr juce::int64 endRecordSize = 22;
        constexpr size_t directoryRecordSize = 46;
        constexpr size_t localRecordSize = 30;

        constexpr int methodStored = 0;
        constexpr int methodDeflated = 8;

        // Far more than the directory of any installer archive; a larger one
        // is not read into memory.
        constexpr juce::int64 largestDirectory = 64 * 1024 * 1024;

        // The size of each of an unpack's two buffers: one for the bytes read, one for the
        // inflated bytes.
        constexpr size_t bufferSize = 1024 * 1024;

        // ZIP fields are little-endian, so the byte at p is the low one: the bytes 0x34 0x12 give
        // 0x1234.
        juce::uint32 read16 (const unsigned char* p)
        {
            return (juce::uint32) p[0] | ((juce::uint32) p[1] << 8);
        }

        juce::uint32 read32 (const unsigned char* p)
        {
            return read16 (p) | (read16 (p + 2) << 16);
        }

        // Owns a file descriptor and closes it on every return path; a negative value means none.
        class Descriptor final
        {
        public:
            explicit Descriptor (int d)
                : value (d)
            {
            }
            ~Descriptor()
            {
                if (value >= 0)
                    ::close (value);
            }

            int get() const noexcept { return value; }

            // Closes now; false when the data could not be written out.
            bool close()
            {
                // Setting value to -1 keeps the destructor from closing the descriptor a second
                // time.
                const auto result = ::close (value);
                value = -1;
                return result == 0;
            }

        private:
            int value;

            JUCE_DECLARE_NON_COPYABLE (Descriptor)
        };

        // Reads exactly size bytes at offset, retrying after signals and short reads. False at end
        // of file or on any other error, so a truncated archive fails rather than yielding part of
        // a record.
        bool readAt (int descriptor, void* buffer, size_t size, juce::int64 offset)
        {
            auto* bytes = static_cast<char*> (buffer);

            while (size > 0)
            {
                const auto got = ::pread (descriptor, bytes, size, (off_t) offset);

                if (got < 0 && errno == EINTR)
                    continue;

                if (got <= 0)
                    return false;

                bytes += got;
                size -= (size_t) got;
                offset += got;
            }

            return true;
        }

        // The mode bits a Unix zip tool records; the toolkit would create a
        // link from them whatever system made the archive.
        bool isSymbolicLink (juce::uint32 externalAttributes)
        {
            // The upper 16 bits hold the Unix mode: 0170000 masks the file type, and 0120000 is
            // the symbolic-link type.
            return ((externalAttributes >> 16) & 0170000) == 0120000;
        }

        // A relative path of names the download folder would take as well,
        // "/" (or "\\") between them and a trailing one for a folder, at most
        // ZipArchive::deepestPath of them in at most ZipArchive::longestPath
        // bytes; its components joined by "/".
        // Nothing when any component is refused. One pass over the bytes, so
        // a path thousands of levels deep costs no more than its length.
        std::optional<juce::String> readEntryPath (const char* bytes, size_t size, bool& isFolder)
        {
            // The limit allows longestPath + 1 bytes to leave room for a folder's trailing slash;
            // bytes that are not strict UTF-8 refuse the entry before anything else is looked at.
            if (size > ZipArchive::longestPath + 1 || ! catalogue::decodeStrictUTF8 (bytes, size).has_value())
                return {};

            std::string name (bytes, size);
            // Backslashes count as separators, so "a\\b" becomes "a/b".
            std::replace (name.begin(), name.end(), '\\', '/');
            isFolder = ! name.empty() && name.back() == '/';

            if (isFolder)
                name.pop_back();

            // Counted once the trailing slash is gone: deepestPath components have deepestPath - 1
            // slashes, so a count that reaches deepestPath means one component too many.
            if (name.size() > ZipArchive::longestPath
                || (size_t) std::count (name.begin(), name.end(), '/') >= ZipArchive::deepestPath)
                return {};

            // Component by component: an empty one, ".", "..", one that starts
            // with "~", and every name the safe-name rule refuses.
            for (size_t start = 0;;)
            {
                const auto slash = name.find ('/', start);
                const auto length = (slash == std::string::npos ? name.size() : slash) - start;

                if (! catalogue::isSafeFileName (juce::String::fromUTF8 (name.data() + start, (int) length)))
                    return {};

                // The path is returned only after its last component has passed, so
                // "setup/app.exe" comes back unchanged, while "setup//app.exe" fails at its empty
                // middle component.
                if (slash == std::string::npos)
                    return juce::String::fromUTF8 (name.data(), (int) name.size());

                start = slash + 1;
            }
        }

        // Uses lstat, so a link to a folder does not count as a real folder.
        bool isRealFolder (const juce::File& folder)
        {
            struct stat info
            {};
            return ::lstat (folder.getFullPathName().toRawUTF8(), &info) == 0 && S_ISDIR (info.st_mode);
        }

        // Creates the folders of path under root, the last component too when
        // it names a folder, counting those it made; none through a link: an
        // existing name that is not a real folder fails.
        bool makeFolders (const std::string& root, const std::string& path, bool lastIsFolder, size_t& made)
        {
            // Each slash in path ends a parent folder, and the whole path is made too only when
            // lastIsFolder is set: for "a/b/c.exe" it makes root/a and then root/a/b.
            for (auto slash = path.find ('/'); ; slash = path.find ('/', slash + 1))
            {
                if (slash == std::string::npos && ! lastIsFolder)
                    return true;

                const auto folder = root + "/" + path.substr (0, slash);
                struct stat info
                {};

                // An existing name (EEXIST) is accepted only when lstat then shows a real folder,
                // so a link or a file in its place stops the unpack; made counts only the folders
                // created here.
                if (::mkdir (folder.c_str(), 0755) == 0)
                    ++made;
                else if (errno != EEXIST)
                    return false;

                if (::lstat (folder.c_str(), &info) != 0 || ! S_ISDIR (info.st_mode))
                    return false;

                if (slash == std::string::npos)
                    return true;
            }
        }

        bool shouldStopNow (const std::function<bool()>& shouldStop)
        {
            return shouldStop && shouldStop();
        }

        using Wrote = std::function<void (size_t bytes)>;

        bool copyStored (int in, juce::int64 offset, const ZipArchive::Entry& entry, int out, unsigned char* buffer,
                         const std::function<bool()>& shouldStop, const Wrote& wrote)
        {
            // The CRC-32 of the stored bytes is compared once all of them are written; a mismatch
            // fails the entry, and the caller removes its temporary file.
            auto crc = crc32 (0, nullptr, 0);

            for (auto remaining = entry.compressedSize; remaining > 0;)
            {
                const auto chunk = (size_t) juce::jmin<juce::int64> (remaining, (juce::int64) bufferSize);

                // shouldStop is asked before each chunk of at most one buffer.
                if (shouldStopNow (shouldStop) || ! readAt (in, buffer, chunk, offset))
                    return false;

                crc = crc32 (crc, buffer, (uInt) chunk);

                if (! platform::writeAll (out, buffer, chunk))
                    return false;

                // Told after each write, so the room claim follows the bytes actually on disk.
                wrote (chunk);

                offset += (juce::int64) chunk;
                remaining -= (juce::int64) chunk;
            }

            return crc == entry.crc;
        }

        bool inflateEntry (int in, juce::int64 offset, const ZipArchive::Entry& entry, int out, unsigned char* inBuffer,
                           unsigned char* outBuffer, const std::function<bool()>& shouldStop, const Wrote& wrote)
        {
            z_stream stream {};

            // Negative window bits select raw deflate data, as ZIP stores it, with no zlib header.
            if (inflateInit2 (&stream, -MAX_WBITS) != Z_OK)
                return false;

            auto crc = crc32 (0, nullptr, 0);
            auto remainingIn = entry.compressedSize;
            juce::int64 produced = 0;
            auto ok = false;

            for (;;)
            {
                if (shouldStopNow (shouldStop))
                    break;

                // New input is read only once the last chunk is used up; remainingIn limits reads
                // to the entry's compressed size, so the next entry's bytes are never fed in.
                if (stream.avail_in == 0 && remainingIn > 0)
                {
                    const auto chunk = (size_t) juce::jmin<juce::int64> (remainingIn, (juce::int64) bufferSize);

                    if (! readAt (in, inBuffer, chunk, offset))
                        break;

                    offset += (juce::int64) chunk;
                    remainingIn -= (juce::int64) chunk;
                    stream.next_in = inBuffer;
                    stream.avail_in = (uInt) chunk;
                }

                stream.next_out = outBuffer;
                stream.avail_out = (uInt) bufferSize;

                const auto result = inflate (&stream, Z_NO_FLUSH);
                const auto have = bufferSize - stream.avail_out;

                // Z_BUF_ERROR: more input is needed; cut off when there is none.
                if (result != Z_OK && result != Z_STREAM_END
                    && ! (result == Z_BUF_ERROR && (stream.avail_in > 0 || remainingIn > 0)))
                    break;

                produced += (juce::int64) have;

                // Output beyond the declared size stops the entry before it is written, so no
                // entry writes more than the directory states and getSpaceNeeded stays an upper
                // bound.
                if (produced > entry.size)
                    break;

                crc = crc32 (crc, outBuffer, (uInt) have);

                if (! platform::writeAll (out, outBuffer, have))
                    break;

                wrote (have);

                // Succeeds only at the stream's end with exactly the declared size and CRC; every
                // earlier break leaves ok false.
                if (result == Z_STREAM_END)
                {
                    ok = produced == entry.size && crc == entry.crc;
                    break;
                }
            }

            // Frees zlib's state on every exit that follows a successful inflateInit2.
            inflateEnd (&stream);
            return ok;
        }
    }

    // Allocated once for each unpackInto and shared by all its entries.
    struct ZipArchive::Buffers
    {
        std::vector<unsigned char> in = std::vector<unsigned char> (bufferSize);
        std::vector<unsigned char> out = std::vector<unsigned char> (bufferSize);
    };

    ZipArchive::ZipArchive (const juce::File& archiveToRead)
        : archive (archiveToRead)
    {
        // On any failure the entries already read are dropped, so an invalid archive has none.
        valid = readDirectory();

        if (! valid)
            entries.clear();
    }

    juce::File ZipArchive::getTarget (const juce::File& folder, const Entry& entry)
    {
        // An empty folder or an empty path gives no target.
        if (folder == juce::File() || entry.path.isEmpty())
            return {};

        const auto joined = folder.getFullPathName() + "/" + entry.path;
        const juce::File target (joined);

        // The joined text must come back unchanged from File's own parsing and lie inside folder,
        // or there is no target: folder "/x" and path "a/b" give "/x/a/b".
        return target.getFullPathName() == joined && target.isAChildOf (folder) ? target : juce::File();
    }

    bool ZipArchive::readDirectory()
    {
        // O_CLOEXEC keeps the archive's descriptor out of the programs this process starts.
        Descriptor in (::open (archive.getFullPathName().toRawUTF8(), O_RDONLY | O_CLOEXEC));
        struct stat info
        {};

        // Only a regular file is read, and the check is made on the open descriptor, so the file
        // checked is the file read.
        if (in.get() < 0 || ::fstat (in.get(), &info) != 0 || ! S_ISREG (info.st_mode))
            return false;

        const auto fileSize = (juce::int64) info.st_size;

        if (fileSize < endRecordSize)
            return false;

        // The end record is the last thing in the file, followed only by its
        // comment of at most 65535 bytes.
        const auto tailSize = juce::jmin<juce::int64> (fileSize, endRecordSize + 0xffff);
        const auto tailOffset = fileSize - tailSize;
        std::vector<unsigned char> tail ((size_t) tailSize);

        if (! readAt (in.get(), tail.data(), tail.size(), tailOffset))
            return false;

        const unsigned char* end = nullptr;

        // Searches backward from the last place an end record fits. A candidate counts only when
        // its comment length makes it end exactly at the end of the file, so a signature inside a
        // comment is not taken: with no comment, the match lies in the last 22 bytes.
        for (auto position = tailSize - endRecordSize; position >= 0 && end == nullptr; --position)
        {
            const auto* candidate = tail.data() + position;

            if (read32 (candidate) == endSignature && position + endRecordSize + read16 (candidate + 20) == tailSize)
                end = candidate;
        }

        if (end == nullptr)
            return false;

        // The end record's own offset in the file, which the directory must end before.
        const auto endOffset = tailOffset + (end - tail.data());
        const auto diskNumber = read16 (end + 4);
        const auto directoryDisk = read16 (end + 6);
        const auto entriesOnDisk = read16 (end + 8);
        const auto totalEntries = read16 (end + 10);
        const auto directorySize = (juce::int64) read32 (end + 12);
        directoryOffset = (juce::int64) read32 (end + 16);

        // Split archives and ZIP64 are not for installers, nor are many entries.
        if (diskNumber != 0 || directoryDisk != 0 || entriesOnDisk != totalEntries || totalEntries == 0xffff
            || totalEntries > mostEntries || directorySize == 0xffffffff || directoryOffset == 0xffffffff)
            return false;

        // The directory must be at most largestDirectory bytes and must end at or before the end
        // record.
        if (directorySize > largestDirectory || directoryOffset + directorySize > endOffset)
            return false;

        std::vector<unsigned char> directory ((size_t) directorySize);

        if (! readAt (in.get(), directory.data(), directory.size(), directoryOffset))
            return false;

        size_t position = 0;

        // Exactly totalEntries records are read, and the final check that position equals the
        // directory's size ensures nothing follows them.
        for (juce::uint32 i = 0; i < totalEntries; ++i)
        {
            if (position + directoryRecordSize > directory.size())
                return false;

            const auto* record = directory.data() + position;
            const auto nameLength = (size_t) read16 (record + 28);
            // The fixed part plus the file name, extra field and comment lengths.
            const auto recordSize = directoryRecordSize + nameLength + read16 (record + 30) + read16 (record + 32);

            if (read32 (record) != directorySignature || position + recordSize > directory.size())
                return false;

            const auto flags = read16 (record + 8);
            Entry entry;
            entry.method = (int) read16 (record + 10);
            entry.crc = read32 (record + 16);
            entry.compressedSize = (juce::int64) read32 (record + 20);
            entry.size = (juce::int64) read32 (record + 24);
            entry.localHeaderOffset = (juce::int64) read32 (record + 42);

            const auto* name = reinterpret_cast<const char*> (record + directoryRecordSize);

            // Encrypted (bit 0, bit 6), links, other methods, ZIP64 sizes; and
            // stored data of another size than declared, which would write
            // more than the declared sizes add up to.
            if ((flags & 0x41) != 0 || isSymbolicLink (read32 (record + 38))
                || (entry.method != methodStored && entry.method != methodDeflated)
                || (entry.method == methodStored && entry.compressedSize != entry.size)
                || entry.compressedSize == 0xffffffff || entry.size == 0xffffffff
                || entry.localHeaderOffset == 0xffffffff)
                return false;

            const auto path = readEntryPath (name, nameLength, entry.isFolder);

            // Each local header must fit before the directory; readLocalHeaders reads it later.
            if (! path.has_value() || entry.localHeaderOffset + (juce::int64) localRecordSize > directoryOffset)
                return false;

            entry.path = *path;
            entries.push_back (std::move (entry));
            position += recordSize;
        }

        // Counting and the local headers are checked only after every record is read and the
        // directory is used up exactly.
        return position == directory.size() && countMadeEntries() && readLocalHeaders (in.get());
    }

    bool ZipArchive::countMadeEntries()
    {
        // Each folder once, whether an entry names it or a path implies it,
        // known by its parent's number and its name: one pass over each path.
        std::unordered_map<std::string, size_t> folders;
        size_t files = 0;

        for (const auto& entry : entries)
        {
            const auto path = entry.path.toStdString();
            size_t parent = 0;   // the unpack's own folder

            for (size_t start = 0;;)
            {
                // The entries "a/x.exe" and "a/" give the key "0/a" only once, numbered 1, plus
                // one file: two entries made in all.
                const auto slash = path.find ('/', start);
                const auto last = slash == std::string::npos;

                if (last && ! entry.isFolder)
                    ++files;
                else
                    parent = folders
                                 .emplace (std::to_string (parent) + "/" + path.substr (start, slash - start),
                                           folders.size() + 1)
                                 .first->second;

                // Checked at each component, so an oversized archive is refused as soon as it
                // passes mostEntries.
                if (folders.size() + files > mostEntries)
                    return false;

                if (last)
                    break;

                start = slash + 1;
            }
        }

        // Kept for getSpaceNeeded and getNumEntriesMade.
        folderCount = folders.size();
        fileCount = files;
        return true;
    }

    juce::int64 ZipArchive::getSpaceNeeded (juce::int64 blockSize) const
    {
        // Every file and folder takes whole blocks, at least one.
        blockSize = juce::jmax<juce::int64> (1, blockSize);
        // At a block size of 4096, one folder and one 5000-byte file need 4096 + 8192 bytes; an
        // empty file still takes 4096.
        auto needed = (juce::int64) folderCount * blockSize;

        for (const auto& entry : entries)
            if (! entry.isFolder)
                needed += juce::jmax<juce::int64> (1, (entry.size + blockSize - 1) / blockSize) * blockSize;

        return needed;
    }

    size_t ZipArchive::getNumEntriesMade() const noexcept
    {
        return folderCount + fileCount;
    }

    bool ZipArchive::readLocalHeaders (int in)
    {
        // Each entry's local header and data, which must lie apart from every
        // other entry's and before the directory.
        std::vector<std::pair<juce::int64, juce::int64>> spans;
        spans.reserve (entries.size());

        for (auto& entry : entries)
        {
            unsigned char local[localRecordSize];

            if (! readAt (in, local, sizeof (local), entry.localHeaderOffset) || read32 (local) != localSignature)
                return false;

            // The data starts after the local header's own name and extra fields, whose lengths
            // may differ from those in the directory.
            entry.dataOffset =
                entry.localHeaderOffset + (juce::int64) localRecordSize + read16 (local + 26) + read16 (local + 28);
            const auto end = entry.dataOffset + entry.compressedSize;

            if (end > directoryOffset)
                return false;

            spans.emplace_back (entry.localHeaderOffset, end);
        }

        // Sorted by start, each span must begin at or after the end of the one before it, so no
        // bytes serve two entries.
        std::sort (spans.begin(), spans.end());

        for (size_t i = 1; i < spans.size(); ++i)
            if (spans[i].first < spans[i - 1].second)
                return false;

        return true;
    }

    size_t ZipArchive::unpackInto (const juce::File& folder, const std::function<bool()>& shouldStop,
                                   juce::int64 blockSize, const Taken& taken) const
    {
        // An invalid archive, or a folder that is a link or not a folder at all, unpacks nothing.
        if (! valid || ! isRealFolder (folder))
            return 0;

        Descriptor in (::open (archive.getFullPathName().toRawUTF8(), O_RDONLY | O_CLOEXEC));

        if (in.get() < 0)
            return 0;

        Buffers buffers;
        size_t unpacked = 0;

        // Stops at the first entry that fails, or when asked to stop; the count gives how many
        // entries were written in directory order, and no later entry is tried.
        for (const auto& entry : entries)
        {
            if (shouldStopNow (shouldStop)
                || ! unpackEntry (in.get(), entry, folder, shouldStop, buffers, blockSize, taken))
                break;

            ++unpacked;
        }

        return unpacked;
    }

    bool ZipArchive::unpackEntry (int in, const Entry& entry, const juce::File& folder,
                                  const std::function<bool()>& shouldStop, Buffers& buffers, juce::int64 blockSize,
                                  const Taken& taken) const
    {
        // Refuses an entry whose path would not stay inside folder.
        if (getTarget (folder, entry) == juce::File())
            return false;

        const auto root = folder.getFullPathName().toStdString();
        const auto path = entry.path.toStdString();
        blockSize = juce::jmax<juce::int64> (1, blockSize);
        const auto tell = [&taken] (juce::int64 bytes, size_t made)
        {
            // Reports only when something was taken, so no empty report is sent.
            if (taken && (bytes > 0 || made > 0))
                taken (bytes, made);
        };

        size_t foldersMade = 0;
        const auto madeAll = makeFolders (root, path, entry.isFolder, foldersMade);
        // Folders already made are told even when a later one failed, since they are on disk.
        tell ((juce::int64) foldersMade * blockSize, foldersMade);

        if (! madeAll)
            return false;

        if (entry.isFolder)
            return true;

        const auto target = root + "/" + path;
        // The temporary file sits in the target's own folder, so the rename stays within one file
        // system; mkostemp creates it new under a unique name.
        auto pattern = target.substr (0, target.rfind ('/') + 1) + ".unpack.XXXXXX";
        Descriptor out (::mkostemp (pattern.data(), O_CLOEXEC));

        if (out.get() < 0)
            return false;

        // The file's whole blocks, told as its bytes fill them.
        const auto whole = juce::jmax<juce::int64> (1, (entry.size + blockSize - 1) / blockSize) * blockSize;
        juce::int64 written = 0, told = 0;
        // Tells each block as soon as a byte reaches it, never past whole: at a block size of
        // 4096, a 5000-byte file tells 4096 after its first 100 bytes and another 4096 after all
        // 5000.
        const auto wrote = [&] (size_t bytes)
        {
            written += (juce::int64) bytes;
            const auto filled = juce::jmin (whole, (written + blockSize - 1) / blockSize * blockSize);
            tell (filled - told, 0);
            told = juce::jmax (told, filled);
        };

        // The file counts as one entry made before any of its bytes are written.
        tell (0, 1);

        auto ok = entry.method == methodStored
                      ? copyStored (in, entry.dataOffset, entry, out.get(), buffers.in.data(), shouldStop, wrote)
                      : inflateEntry (in, entry.dataOffset, entry, out.get(), buffers.in.data(), buffers.out.data(),
                                      shouldStop, wrote);

        // Closed before the rename; a failed close, meaning the data was not written out, fails
        // the entry too.
        ok = out.close() && ok;

        // rename replaces a file, or a link, without following it.
        if (ok)
            ok = ::rename (pattern.c_str(), target.c_str()) == 0;

        // On failure the temporary file is removed; on success the rest of whole is told, so an
        // empty file still counts one block.
        if (! ok)
            ::unlink (pattern.c_str());
        else
            tell (whole - told, 0);

        return ok;
    }
}
