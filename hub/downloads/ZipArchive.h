#pragma once

#include <juce_core/juce_core.h>

#include <functional>
#include <vector>

// Reads a downloaded ZIP archive, which comes from outside. The toolkit's
// ZipFile cannot serve: it reads a file without a directory as an empty
// archive, saves a cut-off or corrupted entry as if it were whole, and
// creates symbolic links to any target, and its child lookup reads a path
// component that starts with "~" as a home folder. This reader refuses the
// whole archive when its directory is damaged or any entry is a link, is
// encrypted, uses a method other than stored or deflated, needs ZIP64, names
// a path that is not strict UTF-8 or has a component the download folder
// would not take as a file name (catalogue/SafeFileName: "~" first, "..",
// control characters, bidirectional marks), or shares any byte of its local
// header and data with another entry (one block named many times is a bomb)
// or is stored with data of another size than it declares; and an entry
// whose data do not match their recorded size and checksum fails, stopped as
// soon as it inflates past its size.
namespace hub
{
    class ZipArchive final
    {
    public:
        // An installer archive holds few entries, not deep: an archive with
        // more entries, or whose entries make more files and folders (the
        // folders their paths imply included), or with a path of more
        // components or bytes, is refused. Paths made for Windows stay far
        // shorter; much longer ones the system could not create anyway.
        static constexpr size_t mostEntries = 4096;
        static constexpr size_t deepestPath = 32;
        static constexpr size_t longestPath = 1024;

        struct Entry
        {
            juce::String path;   // its checked components joined by "/", without a trailing one
            bool isFolder = false;
            int method = 0;   // 0 stored, 8 deflated
            juce::uint32 crc = 0;
            juce::int64 compressedSize = 0;
            juce::int64 size = 0;
            juce::int64 localHeaderOffset = 0;
            juce::int64 dataOffset = 0;
        };

        // Reads the archive's directory.
        explicit ZipArchive (const juce::File& archive);

        // False when the archive is damaged or holds an entry that is refused.
        bool isValid() const noexcept { return valid; }

        // In archive order (the directory's); empty unless valid.
        const std::vector<Entry>& getEntries() const noexcept { return entries; }

        // What unpacking takes on a file system that gives files and folders
        // whole blocks of blockSize bytes: each file its declared size
        // rounded up to blocks, at least one, and each folder its entries
        // make (those their paths imply included, each once) one block.
        juce::int64 getSpaceNeeded (juce::int64 blockSize) const;

        // The files and folders unpacking makes, counted as for the space.
        size_t getNumEntriesMade() const noexcept;

        // Where an entry lands under folder: its components joined onto the
        // folder's path, no toolkit lookup. A nonexistent File when the join
        // does not name exactly that place inside the folder.
        static juce::File getTarget (const juce::File& folder, const Entry& entry);

        // Told, as unpacking goes, what it has taken so far, counted as
        // getSpaceNeeded and getNumEntriesMade count it: each file and folder
        // as it is made, and a file's blocks as its bytes are written. Over a
        // whole unpack the parts add up to those figures.
        using Taken = std::function<void (juce::int64 bytes, size_t entries)>;

        // Unpacks the entries in archive order into folder (which must
        // exist), replacing files of the same name; stops at the first entry
        // that fails, or when shouldStop (may be empty) says so. Each file is
        // written beside its target and renamed into place once whole, and no
        // entry is written through a symbolic link found in the folder.
        // Returns the number of entries unpacked; all of them means success.
        size_t unpackInto (const juce::File& folder, const std::function<bool()>& shouldStop,
                           juce::int64 blockSize = 4096, const Taken& taken = {}) const;

    private:
        struct Buffers;

        bool readDirectory();
        bool countMadeEntries();
        bool readLocalHeaders (int descriptor);
        bool unpackEntry (int descriptor, const Entry& entry, const juce::File& folder,
                          const std::function<bool()>& shouldStop, Buffers& buffers, juce::int64 blockSize,
                          const Taken& taken) const;

        const juce::File archive;
        juce::int64 directoryOffset = 0;
        size_t folderCount = 0, fileCount = 0;
        std::vector<Entry> entries;
        bool valid = false;

        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ZipArchive)
    };
}
