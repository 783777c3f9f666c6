/*
 * Tests platform::readVersionResource, reading both from a path and from memory, against images
 * built by PeFixtures and against damaged copies of them. Each test loads a fixture, optionally
 * edits or truncates the bytes, and checks the returned Status and version strings. findFixedInfo
 * locates the VS_FIXEDFILEINFO signature so that edits can be placed relative to it, and
 * readPatched edits a private copy before reading it. The last test extends a fixture into a
 * sparse 6 GiB file, so the path reader must not read the whole file.
 */
#include "guarded/PeVersionReader.h"
#include "tests/catalogue/PeFixtures.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

using testing_support::PeFixtures;

using platform::VersionResource;
using Status = VersionResource::Status;

namespace
{
    juce::MemoryBlock load (const juce::File& file)
    {
        juce::MemoryBlock data;
        // EXPECT rather than ASSERT, so a failed load is reported and the test goes on with an
        // empty block.
        EXPECT_TRUE (file.loadFileAsData (data)) << file.getFullPathName();
        return data;
    }

    // Where the VS_FIXEDFILEINFO signature lies in a file.
    size_t findFixedInfo (const juce::MemoryBlock& data)
    {
        static constexpr unsigned char signature[] = { 0xbd, 0x04, 0xef, 0xfe };
        const auto* begin = static_cast<const unsigned char*> (data.getData());
        const auto* end = begin + data.getSize();
        const auto* found = std::search (begin, end, std::begin (signature), std::end (signature));
        // When the signature is absent, found equals end and the returned offset is the data's
        // size.
        EXPECT_NE (found, end);
        return (size_t) (found - begin);
    }

    // data is taken by value, so each call patches its own copy and the caller's bytes stay
    // intact; offset plus the patch length must lie within data.
    VersionResource readPatched (juce::MemoryBlock data, size_t offset, std::initializer_list<uint8_t> bytes)
    {
        std::copy (bytes.begin(), bytes.end(), static_cast<uint8_t*> (data.getData()) + offset);
        return platform::readVersionResource (data.getData(), data.getSize());
    }
}

TEST (CataloguePeVersionReader, ReadsFileAndProductVersionsOfRealImages)
{
    const auto& fixtures = PeFixtures::get();

    const struct
    {
        juce::File file;
        const char* fileVersion;
        const char* productVersion;
    } cases[] = {
        { fixtures.versioned, "1.2.3.4", "5.6.7.8" },
        { fixtures.versionedDll, "9.8.7.6", "65535.0.1.65534" },
        { fixtures.versioned32, "3.1.4.1", "5.9.2.6" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.file.getFileName());
        const auto fromFile = platform::readVersionResource (c.file);
        EXPECT_EQ (fromFile.status, Status::readable);
        EXPECT_EQ (fromFile.getFileVersion(), c.fileVersion);
        EXPECT_EQ (fromFile.getProductVersion(), c.productVersion);
        // getFileVersion on a path must agree with the file version inside the full result.
        EXPECT_EQ (platform::getFileVersion (c.file), c.fileVersion);

        const auto data = load (c.file);
        const auto fromMemory = platform::readVersionResource (data.getData(), data.getSize());
        EXPECT_EQ (fromMemory.status, Status::readable);
        EXPECT_EQ (fromMemory.getProductVersion(), c.productVersion);
    }
}

TEST (CataloguePeVersionReader, FailsWhereTheWindowsCallsWould)
{
    const auto& fixtures = PeFixtures::get();
    const testing_support::TemporaryFolder folder;

    // A .exe name does not make a file readable: the text file, the empty file, the folder and the
    // FIFO must all come back unreadable.
    const auto text = folder / "readme.exe";
    text.replaceWithText ("MZ but nothing else");
    const auto empty = folder / "empty.exe";
    empty.create();
    const auto directory = folder / "unins000.exe";
    directory.createDirectory();
    const auto fifo = folder / "pipe.exe";
    ASSERT_EQ (::mkfifo (fifo.getFullPathName().toRawUTF8(), 0600), 0);

    const struct
    {
        juce::File file;
        Status status;
    } cases[] = {
        { folder / "missing.exe", Status::unreadable },
        { text, Status::unreadable },
        { empty, Status::unreadable },
        { directory, Status::unreadable },
        { fifo, Status::unreadable },   // must not block waiting for a writer
        { fixtures.noResources, Status::unreadable },
        { fixtures.otherResource, Status::unreadable },
        { fixtures.noFixedInfo, Status::noFixedInfo },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.file.getFileName());
        const auto result = platform::readVersionResource (c.file);
        EXPECT_EQ (result.status, c.status);
        EXPECT_EQ (result.getFileVersion(), "");
        EXPECT_EQ (result.getProductVersion(), "");
    }

    // A null pointer with zero length is a valid call and must report unreadable.
    EXPECT_EQ (platform::readVersionResource (nullptr, 0).status, Status::unreadable);
}

TEST (CataloguePeVersionReader, TruncatedCopiesNeverReadPastTheEnd)
{
    const auto data = load (PeFixtures::get().versioned);
    // 52 bytes is the size of VS_FIXEDFILEINFO, so fixedInfoEnd lies one past its last byte; no
    // shorter prefix holds the whole structure.
    const auto fixedInfoEnd = findFixedInfo (data) + 52;

    for (size_t length = 0; length < data.getSize(); ++length)
    {
        // An exact-size heap copy, so that AddressSanitizer sees any overread.
        const juce::MemoryBlock prefix (data.getData(), length);
        const auto result = platform::readVersionResource (prefix.getData(), prefix.getSize());

        // Shorter prefixes must fail. Longer ones may still fail, since later bytes may be
        // missing, but when they succeed they must give the full version.
        if (length < fixedInfoEnd)
        {
            EXPECT_EQ (result.status, Status::unreadable) << length;
        }
        else if (result.status == Status::readable)
        {
            EXPECT_EQ (result.getProductVersion(), "5.6.7.8") << length;
        }
    }

    // The same through a file.
    const testing_support::TemporaryFolder folder;
    const auto cut = folder / "cut.exe";
    // One byte short of fixedInfoEnd, read through the file path rather than from memory.
    cut.replaceWithData (data.getData(), fixedInfoEnd - 1);
    EXPECT_EQ (platform::readVersionResource (cut).status, Status::unreadable);
}

TEST (CataloguePeVersionReader, CorruptedHeadersAndBlocks)
{
    const auto data = load (PeFixtures::get().versioned);
    const auto* bytes = static_cast<const uint8_t*> (data.getData());
    // e_lfanew at 0x3c gives the NT header offset; only its two low bytes are read, little-endian.
    const size_t ntOffset = bytes[0x3c] | (bytes[0x3d] << 8);
    const auto fixedInfo = findFixedInfo (data);

    // The offsets follow the PE layout. ntOffset + 6 is the section count, ntOffset + 20 the
    // optional-header size, and ntOffset + 24 the start of the optional header, after the
    // four-byte signature and the 20-byte file header. fixedInfo - 40 starts the VS_VERSIONINFO
    // block, whose length is at + 0 and value length at + 2. 51 is one below the 52 bytes
    // VS_FIXEDFILEINFO needs, and 60 is below the 40-byte header plus those 52 bytes.
    const struct
    {
        const char* what;
        size_t offset;
        std::initializer_list<uint8_t> bytes;
        Status status;
    } cases[] = {
        { "no MZ", 0, { 'Z', 'M' }, Status::unreadable },
        { "NT header beyond the end", 0x3c, { 0xf0, 0xff, 0xff, 0xff }, Status::unreadable },
        { "NT header inside the DOS header", 0x3c, { 0x02, 0x00, 0x00, 0x00 }, Status::unreadable },
        { "no PE signature", ntOffset, { 'P', 'X' }, Status::unreadable },
        { "unknown optional header", ntOffset + 24, { 0x07, 0x01 }, Status::unreadable },
        { "optional header larger than the file", ntOffset + 20, { 0xff, 0xff }, Status::unreadable },
        { "most sections possible", ntOffset + 6, { 0xff, 0xff }, Status::unreadable },
        { "no sections", ntOffset + 6, { 0x00, 0x00 }, Status::unreadable },
        { "no directory entries", ntOffset + 24 + 108, { 0x00, 0x00, 0x00, 0x00 }, Status::unreadable },
        { "resource directory far away", ntOffset + 24 + 128, { 0x00, 0x00, 0xff, 0x7f }, Status::unreadable },
        { "fixed-info signature", fixedInfo, { 0x00 }, Status::noFixedInfo },
        { "fixed-info value length too small", fixedInfo - 40 + 2, { 51, 0 }, Status::noFixedInfo },
        { "block length too short", fixedInfo - 40, { 60, 0 }, Status::noFixedInfo },
    };

    for (const auto& c : cases)
    {
        // Each case patches a fresh copy of the intact image, so the cases never affect one
        // another.
        const auto result = readPatched (data, c.offset, c.bytes);
        EXPECT_EQ (result.status, c.status) << c.what;
    }
}

TEST (CataloguePeVersionReader, LargeSparseFileIsReadFromItsHeadersOnly)
{
    const testing_support::TemporaryFolder folder;
    const auto large = folder / "large.exe";
    // The copy keeps the fixture's headers and resources at its start. truncate below then extends
    // it to 6 GiB, computed in off_t because the cast applies to 6 before the multiplications.
    ASSERT_TRUE (PeFixtures::get().versioned.copyFileTo (large));

    // 6 GB on paper, almost nothing on disk: the reader must seek, not slurp.
    ASSERT_EQ (::truncate (large.getFullPathName().toRawUTF8(), (off_t) 6 * 1024 * 1024 * 1024), 0);
    const auto result = platform::readVersionResource (large);
    // The version comes from the original bytes at the start, which the extension leaves
    // untouched.
    EXPECT_EQ (result.status, Status::readable);
    EXPECT_EQ (result.getFileVersion(), "1.2.3.4");
}
