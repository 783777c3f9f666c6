/*
 * Builds a zip archive in memory, byte by byte. Each entry gets a local header followed by its
 * data, then a central directory record, and last comes an end record that locates the directory.
 * makeRawZip notes each entry's offset, checksum, sizes and method while it writes the local
 * headers. The directory pass then reads those notes back in entry order, so an entry that shares
 * an earlier one's data only copies that note and writes nothing of its own. put16 and put32 write
 * every integer little-endian.
 */
#include "tests/downloads/ZipWriter.h"

#include <zlib.h>

namespace testing_support
{
    namespace
    {
        // Only the low 16 bits are written, low byte first: 0x12345 gives the bytes 0x45 0x23.
        void put16 (std::string& out, juce::uint32 value)
        {
            out += (char) (value & 0xff);
            out += (char) ((value >> 8) & 0xff);
        }

        // Low half first, so 0x04034b50 comes out as 50 4b 03 04.
        void put32 (std::string& out, juce::uint32 value)
        {
            put16 (out, value & 0xffff);
            put16 (out, value >> 16);
        }

        std::string deflateRaw (const std::string& data)
        {
            z_stream stream {};
            // Negative window bits make zlib write raw deflate with no zlib header or trailer,
            // which is the form zip method 8 stores.
            deflateInit2 (&stream, 9, Z_DEFLATED, -MAX_WBITS, 9, Z_DEFAULT_STRATEGY);
            // Sized by deflateBound so that the single Z_FINISH call below has room for all the
            // output; the string is then cut to total_out.
            std::string out (deflateBound (&stream, (uLong) data.size()), '\0');

            stream.next_in = reinterpret_cast<Bytef*> (const_cast<char*> (data.data()));
            stream.avail_in = (uInt) data.size();
            stream.next_out = reinterpret_cast<Bytef*> (out.data());
            stream.avail_out = (uInt) out.size();
            deflate (&stream, Z_FINISH);
            out.resize (stream.total_out);
            deflateEnd (&stream);
            return out;
        }

        // recorded[i] belongs to entries[i], because both loops in makeRawZip walk the entries in
        // the same order.
        struct Recorded
        {
            juce::uint32 offset = 0, crc = 0, compressedSize = 0, size = 0, method = 0;
        };

        // From the flags to the name's length: the same in a local header and
        // in its directory record.
        void putSharedFields (std::string& out, const Recorded& r, size_t nameLength)
        {
            // 0x800 is the general-purpose flag that marks names as UTF-8; the time and date are
            // fixed, so the same entries always give the same bytes.
            constexpr juce::uint32 utf8Names = 0x800, time = 0x5000, date = 0x5643;
            put16 (out, utf8Names);
            put16 (out, r.method);
            put16 (out, time);
            put16 (out, date);
            put32 (out, r.crc);
            put32 (out, r.compressedSize);
            put32 (out, r.size);
            put16 (out, (juce::uint32) nameLength);
        }
    }

    std::string makeRawZip (const std::vector<RawZipEntry>& entries)
    {
        std::string out;
        std::vector<Recorded> recorded;

        for (const auto& entry : entries)
        {
            if (entry.sharesDataOf.has_value())
            {
                // An index that does not name an earlier entry makes at() throw, since recorded
                // only holds the entries seen so far.
                recorded.push_back (recorded.at (*entry.sharesDataOf));
                continue;
            }

            const auto stored = entry.deflated ? deflateRaw (entry.data) : entry.data;
            Recorded r;
            r.offset = (juce::uint32) out.size();
            // The checksum is taken over the uncompressed data, as zip requires, whatever method
            // stores it.
            r.crc = (juce::uint32) crc32 (0, reinterpret_cast<const Bytef*> (entry.data.data()), (uInt) entry.data.size());
            r.compressedSize = (juce::uint32) stored.size();
            // Only the uncompressed size is falsified; the compressed size stays true, so a reader
            // can still find where the data ends.
            r.size = entry.declaredSize.value_or ((juce::uint32) entry.data.size());
            r.method = entry.deflated ? 8 : 0;
            recorded.push_back (r);

            // Local file header signature, then version needed to extract (2.0).
            put32 (out, 0x04034b50);
            put16 (out, 20);
            putSharedFields (out, r, entry.name.size());
            // No extra field.
            put16 (out, 0);
            out += entry.name;
            out += stored;
        }

        // The directory starts right after the last entry's data.
        const auto directoryOffset = (juce::uint32) out.size();

        for (size_t i = 0; i < entries.size(); ++i)
        {
            const auto& name = entries[i].name;
            const auto& r = recorded[i];
            const auto isFolder = ! name.empty() && name.back() == '/';

            put32 (out, 0x02014b50);
            put16 (out, (3 << 8) | 20);   // made on Unix
            put16 (out, 20);
            putSharedFields (out, r, name.size());
            // Extra field length, comment length, starting disk and internal attributes, all zero.
            put16 (out, 0);
            put16 (out, 0);
            put16 (out, 0);
            put16 (out, 0);
            // External attributes carry the Unix mode in their high 16 bits; a folder also sets
            // the MS-DOS directory bit 0x10, so "a/" gets (040755 << 16) | 0x10.
            put32 (out, isFolder ? (040755u << 16) | 0x10 : 0100644u << 16);
            put32 (out, r.offset);
            out += name;
        }

        const auto directorySize = (juce::uint32) out.size() - directoryOffset;
        // End of central directory record: disk numbers zero, then the entry count on this disk
        // and in total, the directory's size and offset, and an empty comment.
        put32 (out, 0x06054b50);
        put16 (out, 0);
        put16 (out, 0);
        put16 (out, (juce::uint32) entries.size());
        put16 (out, (juce::uint32) entries.size());
        put32 (out, directorySize);
        put32 (out, directoryOffset);
        put16 (out, 0);
        return out;
    }
}
