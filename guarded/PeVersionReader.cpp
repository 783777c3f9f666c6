/*
 * Reads the fixed file and product versions out of a PE image held in a file or in memory, through
 * a ByteSource that bounds every read by the data's end and by a budget of maxBytesRead bytes per
 * source. PeImage walks the image in a fixed order. readHeaders takes the resource directory's
 * address and the section table, findVersionData follows type, name and language down to the
 * version data, and parseVersionInfo finds the VS_FIXEDFILEINFO block in it. Image addresses
 * become file offsets only through the sections, so readHeaders must run before any other read. A
 * failed step leaves the result unreadable, or noFixedInfo once version data was found.
 */
#include "guarded/PeVersionReader.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include <sys/stat.h>

namespace platform
{
    namespace
    {
        // Random access to the bytes of a file or a memory block, with every read
        // checked against the end and against a total budget.
        class ByteSource
        {
        public:
            virtual ~ByteSource() = default;

            // Fails without reading when the range leaves the data or exceeds the remaining
            // budget. The end test is written as size > getSize() - offset so that offset + size
            // cannot wrap: for a 100-byte source, offset 90 and size 20 give 20 > 10 and are
            // refused.
            bool read (uint64_t offset, void* dest, size_t size)
            {
                if (size > budget || offset > getSize() || size > getSize() - offset)
                    return false;

                // The budget is spent before the raw read, so a failed read still counts; a
                // zero-size read succeeds without touching the data.
                budget -= size;
                return size == 0 || readRaw (offset, dest, size);
            }

            virtual uint64_t getSize() const = 0;

        private:
            virtual bool readRaw (uint64_t offset, void* dest, size_t size) = 0;

            // Shared by every read through this source, so one walk of an image costs at most
            // maxBytesRead bytes wherever its offsets point.
            size_t budget = maxBytesRead;
        };

        class MemorySource final : public ByteSource
        {
        public:
            // A null block is treated as empty, so every read of one or more bytes fails the
            // bounds test in read.
            MemorySource (const void* d, size_t s)
                : data (static_cast<const uint8_t*> (d)),
                  size (d != nullptr ? s : 0)
            {
            }

            uint64_t getSize() const override { return size; }

        private:
            // Needs no checks of its own, because read has already kept offset and count inside
            // the block.
            bool readRaw (uint64_t offset, void* dest, size_t count) override
            {
                std::memcpy (dest, data + offset, count);
                return true;
            }

            const uint8_t* data;
            size_t size;
        };

        class FileSource final : public ByteSource
        {
        public:
            // Takes the stream's length once; a negative length becomes zero, which makes every
            // nonempty read fail.
            explicit FileSource (juce::FileInputStream& s)
                : stream (s),
                  size ((uint64_t) juce::jmax ((juce::int64) 0, s.getTotalLength()))
            {
            }

            uint64_t getSize() const override { return size; }

        private:
            bool readRaw (uint64_t offset, void* dest, size_t count) override
            {
                // Seeks, then demands the full count, so a short read fails the whole read.
                return stream.setPosition ((juce::int64) offset) && stream.read (dest, (int) count) == (int) count;
            }

            juce::FileInputStream& stream;
            uint64_t size;
        };

        // Little-endian, as the PE fields are: bytes 34 12 give 0x1234, and get32 joins two such
        // halves, low half first.
        uint16_t get16 (const uint8_t* p)
        {
            return (uint16_t) (p[0] | (p[1] << 8));
        }
        uint32_t get32 (const uint8_t* p)
        {
            return (uint32_t) get16 (p) | ((uint32_t) get16 (p + 2) << 16);
        }

        struct Section
        {
            // Filled by readHeaders from offsets 12, 8, 16 and 20 of each 40-byte section header,
            // in this order.
            uint32_t virtualAddress, virtualSize, rawSize, rawOffset;
        };

        constexpr uint32_t resourceTypeVersion = 16;   // RT_VERSION
        constexpr uint32_t versionInfoId = 1;          // VS_VERSION_INFO
        constexpr uint32_t subdirectoryFlag = 0x80000000u;
        constexpr uint32_t fixedInfoSignature = 0xfeef04bdu;
        constexpr size_t fixedInfoSize = 52;            // sizeof (VS_FIXEDFILEINFO)
        constexpr size_t maxVersionInfoSize = 0xffff;   // its length field has 16 bits

        class PeImage final
        {
        public:
            explicit PeImage (ByteSource& s)
                : source (s)
            {
            }

            // Gives the default, unreadable result when the headers fail, when the image has no
            // resource directory (address 0), or when no version data is found.
            VersionResource readVersion()
            {
                uint32_t resourceRva = 0;

                if (! readHeaders (resourceRva) || resourceRva == 0)
                    return {};

                std::vector<uint8_t> data;

                if (! findVersionData (resourceRva, data))
                    return {};

                return parseVersionInfo (data);
            }

        private:
            // Checks the MZ and PE signatures, takes the resource directory's address from the
            // optional header's data directory (left at 0 when absent), and loads the section
            // table that readAt needs.
            bool readHeaders (uint32_t& resourceRva)
            {
                uint8_t dos[64];

                if (! source.read (0, dos, sizeof (dos)) || dos[0] != 'M' || dos[1] != 'Z')
                    return false;

                // The file offset of the PE signature, held in 64 bits so that read can check any
                // value the file holds without wrapping.
                const uint64_t ntOffset = get32 (dos + 0x3c);
                // The 4-byte signature and the 20-byte file header behind it.
                uint8_t nt[24];

                if (! source.read (ntOffset, nt, sizeof (nt)) || std::memcmp (nt, "PE\0\0", 4) != 0)
                    return false;

                // NumberOfSections and SizeOfOptionalHeader sit at offsets 2 and 16 of the file
                // header, each shifted by the 4 signature bytes.
                const auto sectionCount = get16 (nt + 6);
                const auto optionalSize = get16 (nt + 20);
                const auto optionalOffset = ntOffset + sizeof (nt);

                std::vector<uint8_t> optional (optionalSize);

                // At least the 2-byte magic must be there; the whole optional header is read at
                // once, and later field checks index this copy.
                if (optionalSize < 2 || ! source.read (optionalOffset, optional.data(), optional.size()))
                    return false;

                const auto magic = get16 (optional.data());
                size_t countOffset = 0;

                // 0x10b is PE32 and 0x20b is PE32+; NumberOfRvaAndSizes sits at 92 and 108 because
                // the 64-bit form has wider fields before it.
                if (magic == 0x10b)
                    countOffset = 92;
                else if (magic == 0x20b)
                    countOffset = 108;
                else
                    return false;

                // The data directory follows the count, and the resource entry is its third 8-byte
                // entry, so for PE32 it starts at 92 + 4 + 16 = 112.
                const auto resourceEntry = countOffset + 4 + 2 * 8;

                // Used only when the count says the entry exists (more than 2 entries) and the
                // copy is long enough to hold it; otherwise resourceRva stays 0 and readVersion
                // gives up.
                if (optional.size() >= countOffset + 4 && get32 (optional.data() + countOffset) > 2
                    && optional.size() >= resourceEntry + 8)
                    resourceRva = get32 (optional.data() + resourceEntry);

                // The section table starts right after the optional header, at 40 bytes per
                // section; even 65535 sections need about 2.6 MB.
                std::vector<uint8_t> table ((size_t) sectionCount * 40);

                if (! source.read (optionalOffset + optionalSize, table.data(), table.size()))
                    return false;

                sections.reserve (sectionCount);

                for (size_t i = 0; i < sectionCount; ++i)
                {
                    const auto* entry = table.data() + i * 40;
                    sections.push_back (
                        { get32 (entry + 12), get32 (entry + 8), get32 (entry + 16), get32 (entry + 20) });
                }

                return true;
            }

            // Reads size bytes at an address of the loaded image, from the part
            // of a section that the file holds.
            bool readAt (uint32_t rva, void* dest, size_t size)
            {
                // The first section that holds the whole range wins; a range that crosses into
                // another section fails rather than being split.
                for (const auto& section : sections)
                {
                    // Only the bytes the file holds: the lesser of the section's size in memory
                    // and on disk, or the raw size when the memory size is 0.
                    const uint64_t inFile =
                        section.virtualSize != 0 ? std::min (section.virtualSize, section.rawSize) : section.rawSize;

                    // Computed in 64 bits so that rva + size cannot wrap. A section at 0x2000 with
                    // virtualSize 0x300, rawSize 0x400 and rawOffset 0x600 serves 16 bytes at rva
                    // 0x2100 from file offset 0x700, since 0x100 + 0x10 <= 0x300.
                    if (rva >= section.virtualAddress && (uint64_t) rva - section.virtualAddress + size <= inFile)
                        return source.read ((uint64_t) section.rawOffset + (rva - section.virtualAddress), dest, size);
                }

                return false;
            }

            // The entry of a resource directory with the given numeric id, or the
            // first entry of any kind when id is negative. Gives its OffsetToData.
            bool findEntry (uint32_t resourceRva, uint32_t directoryOffset, int64_t id, uint32_t& offsetToData)
            {
                uint8_t header[16];

                // Directory offsets are relative to the resource directory's start; a sum beyond
                // 32 bits is no address of the image.
                if ((uint64_t) resourceRva + directoryOffset > 0xffffffffu
                    || ! readAt (resourceRva + directoryOffset, header, sizeof (header)))
                    return false;

                // NumberOfNamedEntries and NumberOfIdEntries. Named entries come first, so a
                // numeric id is searched only among the entries after them.
                const auto named = get16 (header + 12);
                const auto total = (size_t) named + get16 (header + 14);
                const auto first = id < 0 ? size_t { 0 } : (size_t) named;

                // An empty directory, or one with only named entries when an id is wanted.
                if (first >= total)
                    return false;

                // With a negative id only the first entry is read; otherwise every id entry, at
                // most 65535 of 8 bytes each.
                std::vector<uint8_t> entries ((id < 0 ? 1 : total - first) * 8);

                const auto entriesRva = (uint64_t) resourceRva + directoryOffset + sizeof (header) + first * 8;

                if (entriesRva > 0xffffffffu || ! readAt ((uint32_t) entriesRva, entries.data(), entries.size()))
                    return false;

                for (size_t i = 0; i < entries.size(); i += 8)
                {
                    const auto name = get32 (entries.data() + i);

                    // A set high bit in the name would mark a name string rather than a numeric
                    // id.
                    if (id < 0 || ((name & subdirectoryFlag) == 0 && name == (uint32_t) id))
                    {
                        // Its high bit tells whether it leads to another directory;
                        // findVersionData checks that at each level.
                        offsetToData = get32 (entries.data() + i + 4);
                        return true;
                    }
                }

                return false;
            }

            bool findVersionData (uint32_t resourceRva, std::vector<uint8_t>& data)
            {
                uint32_t typeDirectory = 0, nameDirectory = 0, dataEntry = 0;

                // Type, then name, then language: the first language present.
                if (! findEntry (resourceRva, 0, resourceTypeVersion, typeDirectory)
                    || (typeDirectory & subdirectoryFlag) == 0
                    || ! findEntry (resourceRva, typeDirectory & ~subdirectoryFlag, versionInfoId, nameDirectory)
                    || (nameDirectory & subdirectoryFlag) == 0
                    || ! findEntry (resourceRva, nameDirectory & ~subdirectoryFlag, -1, dataEntry)
                    || (dataEntry & subdirectoryFlag) != 0)
                    return false;

                // The data entry holds the data's image address at offset 0 (not relative to the
                // resource directory) and its size at offset 4.
                uint8_t entry[16];

                if ((uint64_t) resourceRva + dataEntry > 0xffffffffu
                    || ! readAt (resourceRva + dataEntry, entry, sizeof (entry)))
                    return false;

                const auto dataSize = get32 (entry + 4);

                if (dataSize == 0)
                    return false;

                // Capped at 0xffff bytes because the block's own 16-bit length can describe no
                // more: a stated size of 0x20000 reads 0xffff bytes.
                data.resize (std::min ((size_t) dataSize, maxVersionInfoSize));
                return readAt (get32 (entry), data.data(), data.size());
            }

            static VersionResource parseVersionInfo (const std::vector<uint8_t>& data)
            {
                VersionResource result;
                // Once version data exists the result is at least noFixedInfo; only a found
                // signature makes it readable.
                result.status = VersionResource::Status::noFixedInfo;

                if (data.size() < 6)
                    return result;

                // wLength, capped at the bytes actually read, bounds every later index;
                // wValueLength gives the size of the fixed block.
                const auto length = std::min ((size_t) get16 (data.data()), data.size());
                const auto valueLength = (size_t) get16 (data.data() + 2);

                // The key is a NUL-terminated UTF-16 text after the three words;
                // the value starts at the next 32-bit boundary.
                size_t position = 6;

                // Stops at the key's NUL or at the end; a key without NUL pushes position past
                // length, and the check below then refuses.
                while (position + 2 <= length && get16 (data.data() + position) != 0)
                    position += 2;

                position += 2;
                // Rounds up to a multiple of 4: for a 15-character key the NUL sits at 36,
                // position becomes 38 and then 40.
                position = (position + 3) & ~size_t { 3 };

                // The block must be at least 52 bytes by its own length field, fit wholly inside
                // length and begin with the signature.
                if (valueLength < fixedInfoSize || position + fixedInfoSize > length
                    || get32 (data.data() + position) != fixedInfoSignature)
                    return result;

                const auto* info = data.data() + position;
                result.status = VersionResource::Status::readable;
                // After dwSignature and dwStrucVersion come the file version's high and low words,
                // then the product version's.
                result.fileVersionMS = get32 (info + 8);
                result.fileVersionLS = get32 (info + 12);
                result.productVersionMS = get32 (info + 16);
                result.productVersionLS = get32 (info + 20);
                return result;
            }

            ByteSource& source;
            std::vector<Section> sections;

            JUCE_DECLARE_NON_COPYABLE (PeImage)
        };

        juce::String formatVersion (uint32_t ms, uint32_t ls)
        {
            return juce::String (ms >> 16) + "." + juce::String (ms & 0xffff) + "." + juce::String (ls >> 16) + "."
                   + juce::String (ls & 0xffff);
        }

        VersionResource readFrom (ByteSource& source)
        {
            // A fresh PeImage for each call, so its section table starts empty each time.
            return PeImage (source).readVersion();
        }
    }

    juce::String VersionResource::getFileVersion() const
    {
        return status == Status::readable ? formatVersion (fileVersionMS, fileVersionLS) : juce::String();
    }

    juce::String VersionResource::getProductVersion() const
    {
        return status == Status::readable ? formatVersion (productVersionMS, productVersionLS) : juce::String();
    }

    VersionResource readVersionResource (const juce::File& file)
    {
        // Only regular files: a FIFO or a device under an installer's name
        // would block or never end.
        struct stat info
        {};

        // An empty path or a failed stat gives the unreadable default as well.
        if (file.getFullPathName().isEmpty() || ::stat (file.getFullPathName().toRawUTF8(), &info) != 0
            || ! S_ISREG (info.st_mode))
            return {};

        juce::FileInputStream stream (file);

        // A file that passes stat may still fail to open; that gives the unreadable default too.
        if (! stream.openedOk())
            return {};

        FileSource source (stream);
        return readFrom (source);
    }

    VersionResource readVersionResource (const void* data, size_t size)
    {
        MemorySource source (data, size);
        return readFrom (source);
    }

    juce::String getFileVersion (const juce::File& file)
    {
        // Empty both for an unreadable file and for one whose version resource has no usable fixed
        // block.
        return readVersionResource (file).getFileVersion();
    }
}
