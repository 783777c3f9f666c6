// A downloaded archive finished as the download manager does, straight on
// the test's threads: real archives in a temporary folder, the recording
// launcher, and HOME pointed at a sentinel folder that must stay empty.
#include "hub/downloads/FinishedDownload.h"
#include "hub/downloads/ZipArchive.h"
#include "platform/Launcher.h"
#include "platform/PosixFiles.h"
#include "services/update/StandInInstallers.h"
#include "tests/downloads/DownloadTestSupport.h"
#include "tests/downloads/ZipWriter.h"
#include "tests/support/RecordingLauncher.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <future>
#include <map>
#include <thread>

#include <fcntl.h>
#include <linux/capability.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/syscall.h>
#include <sys/time.h>
#include <time.h>
#include <unistd.h>

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size);

using testing_support::RawZipEntry;
using testing_support::makeRawZip;
using testing_support::childrenOf;
using Outcome = hub::FinishedDownloadOutcome;

namespace
{
    // Bytes from standin::makeFakeExecutable for the given name; tests compare files read back
    // after unpacking against these, so each name is expected to give distinct bytes.
    std::string program (const std::string& name)
    {
        return standin::makeFakeExecutable (name);
    }

    time_t daysAgo (int days)
    {
        // Seconds since the epoch, the given number of whole days back, used for back-dating
        // folders.
        return ::time (nullptr) - days * 24 * 60 * 60;
    }

    // The calling thread, for its life, without the capabilities that pass
    // over modes (a thread's own), so that as root it meets modes as a user
    // does.
    class ModesHold final
    {
    public:
        ModesHold()
        {
            // The header's pid of 0 names the calling thread. If the current sets cannot be read,
            // nothing is changed and the destructor does nothing.
            if (::syscall (SYS_capget, &header, saved) != 0)
                return;

            __user_cap_data_struct reduced[2] = { saved[0], saved[1] };
            // All three bits lie below 32, so only the first data word needs changing. The
            // permitted and inheritable sets stay as they were, so the destructor can raise the
            // effective bits again.
            reduced[0].effective &= ~((1u << CAP_DAC_OVERRIDE) | (1u << CAP_DAC_READ_SEARCH) | (1u << CAP_FOWNER));
            // Only a successful set is undone later.
            dropped = ::syscall (SYS_capset, &header, reduced) == 0;
        }

        ~ModesHold()
        {
            if (dropped)
                ::syscall (SYS_capset, &header, saved);
        }

    private:
        // Version 3 of the interface takes two data structs, one per 32 capability bits.
        __user_cap_header_struct header { _LINUX_CAPABILITY_VERSION_3, 0 };
        __user_cap_data_struct saved[2] {};
        bool dropped = false;

        JUCE_DECLARE_NON_COPYABLE (ModesHold)
    };

    // Of a link itself, not of what it names.
    void setModificationTime (const juce::File& file, time_t when)
    {
        // Access and modification times are both set; lutimes does not follow a final symbolic
        // link.
        const struct timeval times[2] = { { when, 0 }, { when, 0 } };
        // An ASSERT here returns only from this helper, not from the calling test.
        ASSERT_EQ (::lutimes (file.getFullPathName().toRawUTF8(), times), 0);
    }
}

class FinishedArchive : public ::testing::Test
{
protected:
    // The extraction and home folders exist before every test; both live inside folder.
    FinishedArchive()
    {
        extraction.createDirectory();
        home.createDirectory();
    }

    // The download key is the name without ".zip"; the fixture's run unless
    // another is given.
    Outcome finish (const std::string& bytes, const std::function<bool()>& shouldStop = {},
                    const juce::String& name = "Installer.zip", hub::UnpackRun* inRun = nullptr)
    {
        // The archive is written beside extraction and home, so the listing in
        // expectNothingOutside sees it if it is left behind.
        const auto file = folder / name;
        testing_support::writeBytes (file, bytes);
        // The key is the file name without its extension, so "Installer.zip" unpacks under the key
        // "Installer".
        const auto outcome = hub::handleFinishedDownload (file, extraction, file.getFileNameWithoutExtension(),
                                                          inRun != nullptr ? *inRun : run, shouldStop);
        EXPECT_FALSE (file.exists()) << "the archive is deleted in every case";
        return outcome;
    }

    // The one folder this archive was unpacked into.
    juce::File unpacked() const
    {
        const auto children = childrenOf (extraction);
        // Gives an invalid File when extraction holds anything but exactly one folder.
        return children.size() == 1 && children.front().isDirectory() ? children.front() : juce::File();
    }

    std::vector<juce::StringArray> startsOf (const std::vector<std::string>& paths) const
    {
        std::vector<juce::StringArray> starts;

        // Each path is resolved inside unpacked(), so this matches only while extraction holds a
        // single folder.
        for (const auto& path : paths)
            starts.push_back (platform::argumentsToStartFile (unpacked().getChildFile (juce::String (path)),
                                                              platform::isProgramOnPath ("wine")));

        return starts;
    }

    // Refused: nothing started, nothing left in the extraction folder, and
    // nothing anywhere else that the test can see.
    void expectNothingLeft() const
    {
        EXPECT_TRUE (launcher.getLaunches().empty());
        EXPECT_TRUE (childrenOf (extraction).empty());
        expectNothingOutside();
    }

    void expectNothingOutside() const
    {
        EXPECT_TRUE (childrenOf (home).empty()) << "written into HOME";
        // folder must hold just these two entries, so a leftover archive or anything unpacked
        // beside extraction fails here.
        EXPECT_EQ (childrenOf (folder.get()), (std::vector<juce::File> { extraction, home }));
    }

    // Lets one test run several cases in a row: recorded launches are forgotten and extraction is
    // emptied.
    void reset()
    {
        launcher.clear();

        for (const auto& child : childrenOf (extraction))
            child.deleteRecursively();
    }

    testing_support::TemporaryFolder folder;
    // Declared after folder, so it is initialized from a folder that already exists.
    const juce::File extraction = folder / "com.velm.qjv";
    const juce::File home = folder / "home";
    // HOME points at the empty home folder for the whole test; expectNothingOutside checks that it
    // stays empty.
    testing_support::ScopedEnvironment sentinelHome { "HOME", home.getFullPathName().toStdString() };
    testing_support::RecordingLauncher launcher;
    // The fixture's own unpack run, which finish uses unless another run is passed.
    hub::UnpackRun run;
};

TEST_F (FinishedArchive, NamesThatCouldLeaveTheFolderRefuseTheWholeArchive)
{
    // Every case puts the name beside a good Setup.exe, so a refusal covers the whole archive, not
    // just the one entry. The accepted cases show that a tilde is refused only at the start of a
    // component and that valid multi-byte UTF-8 passes.
    const struct
    {
        std::string name;
        bool refused;
    } cases[] = {
        { "x/~/quillon-escape-proof/sub/", true },
        { "x/~/.config/VELM/Tessaline/settings.xml/", true },
        { "~/Escape.exe", true },
        { "~", true },
        { "x/~", true },
        { "~root/Escape.exe", true },
        { "x/~name/Escape.exe", true },
        { "x\\~\\Escape.exe", true },
        { "\xc0\xae\xc0\xae/Escape.exe", true },     // overlong ".."
        { "x\xc0\xaf" "..\xc0\xaf" "Escape.exe", true },   // overlong "/"
        { "\xe0\x80\xae\xe0\x80\xae/Escape.exe", true },
        { "\xf0\x80\x80\xafx.exe", true },
        { "\xc1\xbf.exe", true },
        { "\xed\xa0\x80.exe", true },   // a high surrogate
        { "\xed\xbf\xbf.exe", true },   // a low surrogate
        { "\xed\xa0\xbd\xed\xb8\x80.exe", true },   // a pair, as CESU-8 writes it
        { "\xf4\x90\x80\x80.exe", true },           // past U+10FFFF
        { "cut\xe6\x97.exe", true },
        { "setup\xe2\x80\xae" "exe.txt", true },   // U+202E
        { "x/isolate\xe2\x81\xa7.exe", true },     // U+2067
        { "mark\xe2\x80\x8f.exe", true },          // U+200F
        { "line\nbreak.exe", true },
        { "x/tab\t.exe", true },
        { "del\x7f.exe", true },
        { "c1\xc2\x85.exe", true },
        { "escaped%0A.exe", true },
        { "x//Escape.exe", true },
        { "x/./Escape.exe", true },
        { "x/../../Escape.exe", true },
        { "/tmp/Escape.exe", true },
        { "", true },
        { "a~b/Tilde.exe", false },
        { "x/y~/Tilde.exe", false },
        { "\xc3\x9c" "bersetzung/\xe6\x97\xa5\xe6\x9c\xac.exe", false },
        { "\xf0\x9f\x8e\xb9/Keys.exe", false },
    };

    for (const auto& c : cases)
    {
        // PrintToString escapes control and non-ASCII bytes in the trace.
        SCOPED_TRACE (testing::PrintToString (c.name));
        reset();

        // Both entries get program bytes, so an accepted name is a second installer, hence the two
        // launches.
        const auto outcome = finish (makeRawZip ({ { "Setup.exe", program ("setup") }, { c.name, program ("named") } }));

        if (c.refused)
        {
            EXPECT_EQ (outcome, Outcome::archiveDamaged);
            expectNothingLeft();
        }
        else
        {
            EXPECT_EQ (outcome, Outcome::installersStarted);
            EXPECT_EQ (launcher.getLaunches().size(), 2u);
            expectNothingOutside();
        }
    }

    // The absolute-path case must not have written into the real /tmp either.
    EXPECT_FALSE (juce::File ("/tmp/Escape.exe").exists());
}

TEST_F (FinishedArchive, BombsAndLiesAboutSizesLeaveNothing)
{
    const auto block = std::string (1024 * 1024, '\0');

    // Setup.exe plus one real 1 MiB block of zeros.
    std::vector<RawZipEntry> sharedBlock { { "Setup.exe", program ("setup") }, { "block-0.bin", block } };

    // Fifteen more entries carry no data of their own; as the size check and the case name show,
    // together they name 16 MiB from about 2 KB.
    for (size_t i = 1; i < 16; ++i)
        sharedBlock.push_back ({ "block-" + std::to_string (i) + ".bin", {}, true, {}, 1 });

    const auto sixteenTimes = makeRawZip (sharedBlock);
    EXPECT_LT (sixteenTimes.size(), 2600u) << "about 2 KB naming 16 MiB";

    // Other.exe's directory record names a whole copy of its local entry
    // that lies inside the stored data of Setup.exe.
    const auto otherAlone = makeRawZip ({ { "Other.exe", program ("other"), false } });
    // Everything before the first central directory record: Other.exe's local header and data,
    // exactly as a zip holds them.
    const auto otherLocal = otherAlone.substr (0, otherAlone.find ("PK\x01\x02"));
    // That copy becomes the stored data of Setup.exe, placed first in the new archive.
    auto overlapping = makeRawZip ({ { "Setup.exe", otherLocal, false }, { "Other.exe", program ("other"), false } });
    const auto secondRecord = overlapping.rfind ("PK\x01\x02");
    ASSERT_NE (secondRecord, std::string::npos);
    // Byte 42 of a central directory record starts its local-header offset. Its low byte becomes
    // 39, the 30 fixed bytes of Setup.exe's local header plus its nine-byte name, which is where
    // Setup.exe's data, and so the copy, begins.
    overlapping[secondRecord + 42] = (char) (30 + std::strlen ("Setup.exe"));

    // The last two cases declare 1000 bytes but deliver 1 MiB compressed or 5000 bytes stored.
    const struct
    {
        const char* name;
        std::string archive;
    } cases[] = {
        { "one 1 MiB block named 16 times", sixteenTimes },
        { "an entry inside the data of another", overlapping },
        { "inflates past its declared size",
          makeRawZip ({ { "Setup.exe", program ("setup") }, { "data.bin", block, true, 1000 } }) },
        { "stored, longer than declared",
          makeRawZip ({ { "Setup.exe", program ("setup") }, { "data.bin", std::string (5000, 'x'), false, 1000 } }) },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        reset();

        // finish also expects the archive file gone, damaged or not.
        EXPECT_EQ (finish (c.archive), Outcome::archiveDamaged);
        expectNothingLeft();
    }
}

TEST_F (FinishedArchive, DeclaredSizesPastTheRoomAreRefusedBeforeWriting)
{
    // Past the ceiling, in one entry or added up over two.
    constexpr auto pastCeiling = (juce::uint32) (hub::largestUnpackedDownload + 1);
    // Two entries of largestUnpackedDownload / 2 + 1 each come to one byte over the ceiling when
    // it is odd and two bytes over when it is even.
    constexpr auto half = (juce::uint32) (hub::largestUnpackedDownload / 2 + 1);

    struct Case
    {
        const char* name;
        std::vector<RawZipEntry> entries;
    };

    std::vector<Case> cases {
        { "one entry", { { "Setup.exe", program ("setup") }, { "data.bin", "x", true, pastCeiling } } },
        { "two entries", { { "Setup.exe", program ("setup") }, { "a.bin", "x", true, half }, { "b.bin", "y", true, half } } },
    };

    // Past the free space, where that is below the ceiling: by a margin that
    // other programs writing or deleting meanwhile do not cross.
    struct statvfs info
    {};
    // The free space of the file system holding extraction, as available to an unprivileged
    // writer.
    ASSERT_EQ (::statvfs (extraction.getFullPathName().toRawUTF8(), &info), 0);
    const auto freeSpace = (juce::int64) info.f_bavail * (juce::int64) info.f_frsize;
    constexpr juce::int64 margin = 256 * 1024 * 1024;

    // This case is added only when free space is the tighter bound. It declares free space plus
    // the margin, so the entry stays too big even if other programs free up to 256 MiB meanwhile.
    if (freeSpace + margin < hub::largestUnpackedDownload)
        cases.push_back ({ "past the free space",
                           { { "Setup.exe", program ("setup") },
                             { "data.bin", "x", true, (juce::uint32) (freeSpace + margin) } } });

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        reset();
        auto unpackingBegan = false;

        // The stop check sets unpackingBegan and returns false, so any call of it shows that
        // unpacking started; the refusal must come before the first call.
        EXPECT_EQ (finish (makeRawZip (c.entries), [&] { return unpackingBegan = true, false; }),
                   Outcome::archiveDamaged);
        EXPECT_FALSE (unpackingBegan);
        expectNothingLeft();
    }
}

TEST_F (FinishedArchive, WhatAnUnpackTakesOnDiskMustFitTheRoom)
{
    // Each file and folder takes at least a block; a folder that several
    // paths imply is made once.
    constexpr juce::int64 block = 4096, mebibyte = 1 << 20;
    // The third field is the entry limit: 100 for hundredEntries, while oneMebibyte passes -1.
    const hub::UnpackRoom oneMebibyte { mebibyte, block, -1 };
    const hub::UnpackRoom hundredEntries { 1 << 30, block, 100 };

    // Setup.exe plus count entries; a name ending in '/' is an empty folder, any other name a
    // one-byte file.
    const auto withSetup = [] (const std::function<std::string (int)>& name, int count)
    {
        std::vector<RawZipEntry> entries { { "Setup.exe", program ("setup") } };

        for (auto i = 0; i < count; ++i)
        {
            const auto path = name (i);
            entries.push_back ({ path, path.back() == '/' ? std::string() : "x" });
        }

        return entries;
    };

    const auto numbered = [] (const std::string& before, const std::string& after)
    { return [before, after] (int i) { return before + std::to_string (i) + after; }; };

    // With 4096-byte blocks, one MiB is 256 blocks. 300 files or 300 folders need 300 blocks and
    // fail, and a 512 KiB file needs 128 and fits. 200 files under one implied x/y/z need 200
    // blocks plus 3 for the folders plus Setup.exe's, and fit. 200 files, each in an implied
    // folder of its own, need 400 and fail.
    const struct
    {
        const char* name;
        hub::UnpackRoom room;
        std::vector<RawZipEntry> entries;
        bool fits;
    } cases[] = {
        { "a file that fits", oneMebibyte,
          { { "Setup.exe", program ("setup") }, { "data.bin", std::string (512 * 1024, 'd') } }, true },
        { "a file declared past the room", oneMebibyte,
          { { "Setup.exe", program ("setup") }, { "data.bin", "x", true, (juce::uint32) mebibyte + 1 } }, false },
        { "300 one-byte files", oneMebibyte, withSetup (numbered ("f", ".txt"), 300), false },
        { "300 empty folders", oneMebibyte, withSetup (numbered ("d", "/"), 300), false },
        { "200 files in one implied folder", oneMebibyte, withSetup (numbered ("x/y/z/f", ".txt"), 200), true },
        { "200 files in implied folders of their own", oneMebibyte, withSetup (numbered ("d", "/f.txt"), 200), false },
        { "50 folders, 100 entries free", hundredEntries, withSetup (numbered ("d", "/"), 50), true },
        { "150 folders, 100 entries free", hundredEntries, withSetup (numbered ("d", "/"), 150), false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        reset();
        // The measure ignores the folder it is given and returns the case's fixed room.
        hub::UnpackRun sized ([room = c.room] (const juce::File&) { return room; });
        auto unpackingBegan = false;

        const auto outcome = finish (makeRawZip (c.entries), [&] { return unpackingBegan = true, false; },
                                     "Installer.zip", &sized);

        if (c.fits)
        {
            EXPECT_EQ (outcome, Outcome::installersStarted);
            EXPECT_EQ (launcher.getLaunches(), startsOf ({ "Setup.exe" }));
            expectNothingOutside();
        }
        else
        {
            EXPECT_EQ (outcome, Outcome::archiveDamaged);
            EXPECT_FALSE (unpackingBegan);
            expectNothingLeft();
        }
    }
}

TEST_F (FinishedArchive, UnpacksUnderWayCountAgainstTheRoom)
{
    // The second archive arrives while the first is held part-way. Each fits
    // alone; what the first has still to write counts against the second.
    constexpr juce::int64 block = 4096, kibibyte = 1024;

    // Setup.exe and count empty folders; 60 folders plus Setup.exe are 61 entries, so two such
    // archives need 122 against a limit of 100.
    const auto withFolders = [] (int count)
    {
        std::vector<RawZipEntry> entries { { "Setup.exe", program ("setup") } };

        for (auto i = 0; i < count; ++i)
            entries.push_back ({ "d" + std::to_string (i) + "/", "" });

        return entries;
    };

    // Setup.exe goes before or after a data file of the given size; the order decides which file
    // the first archive has written when it is held.
    const auto withData = [] (juce::int64 size, bool installerFirst)
    {
        std::vector<RawZipEntry> entries { { "data.bin", std::string ((size_t) size, 'd') } };
        entries.insert (installerFirst ? entries.begin() : entries.end(), { "Setup.exe", program ("setup") });
        return entries;
    };

    // A disk of that size that holds only the extraction folder: what is
    // written there is no longer free.
    const auto diskOf = [this] (juce::int64 size)
    {
        // Recounts the extraction tree at each measurement, so free space falls as files are
        // written.
        return [this, size] (const juce::File&)
        {
            auto free = size;

            for (const auto& entry :
                 juce::RangedDirectoryIterator (extraction, true, "*", juce::File::findFilesAndDirectories))
            {
                const auto taken = entry.isDirectory() ? 0 : entry.getFileSize();
                // Each file rounds up to whole blocks and takes at least one, and each folder
                // takes one. A 600 KiB file is (614400 + 4095) / 4096 = 150 blocks, an empty file
                // 1 block.
                free -= juce::jmax<juce::int64> (1, (taken + block - 1) / block) * block;
            }

            return hub::UnpackRoom { free, block, -1 };
        };
    };

    // In the blocks case the room stays 1 MiB however much is written. The second archive is
    // refused because the first still has to write its share: over 150 blocks each against 256.
    // The third case holds the first once its 150-block data.bin is on disk. About 105 blocks are
    // then free, so the second's 75 data blocks fit only if data.bin is not also counted as still
    // to be written.
    const struct
    {
        const char* name;
        hub::UnpackRun::MeasureRoom room;
        std::vector<RawZipEntry> first, second;
        const char* heldAfter;   // the file the first has written when it is held
        bool secondFits;
    } cases[] = {
        { "blocks", [] (const juce::File&) { return hub::UnpackRoom { 1024 * kibibyte, block, -1 }; },
          withData (600 * kibibyte, true), withData (600 * kibibyte, true), "Setup.exe", false },
        { "entries", [] (const juce::File&) { return hub::UnpackRoom { 1 << 30, block, 100 }; },
          withFolders (60), withFolders (60), "Setup.exe", false },
        { "what the first has written is free no longer and no longer counted", diskOf (1024 * kibibyte),
          withData (600 * kibibyte, false), withData (300 * kibibyte, true), "data.bin", true },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        reset();
        hub::UnpackRun sized (c.room);

        std::promise<void> firstHeld, secondTried;
        // Shared so the first thread can wait on it while the main thread later sets the promise.
        auto secondWasTried = secondTried.get_future().share();
        // Read and written only by the first thread, so the hold happens at the first stop check
        // after heldAfter exists.
        auto held = false;

        std::thread first (
            [&]
            {
                const auto holdOnce = [&]
                {
                    // Searches the whole extraction tree, recursively, for a file of that name.
                    if (! held && ! extraction.findChildFiles (juce::File::findFiles, true, c.heldAfter).isEmpty())
                    {
                        held = true;
                        firstHeld.set_value();
                        // Keeps the first unpack paused inside its stop check until the main
                        // thread has tried the second archive; 60 seconds bounds the wait.
                        EXPECT_EQ (secondWasTried.wait_for (std::chrono::seconds (60)), std::future_status::ready);
                    }

                    return false;
                };

                EXPECT_EQ (finish (makeRawZip (c.first), holdOnce, "First.zip", &sized), Outcome::installersStarted);
            });

        // The second archive is tried only once the first is held part-way.
        EXPECT_EQ (firstHeld.get_future().wait_for (std::chrono::seconds (60)), std::future_status::ready);
        auto secondBegan = false;

        EXPECT_EQ (finish (makeRawZip (c.second), [&] { return secondBegan = true, false; }, "Second.zip", &sized),
                   c.secondFits ? Outcome::installersStarted : Outcome::archiveDamaged);
        // The second's stop check runs only when it was admitted.
        EXPECT_EQ (secondBegan, c.secondFits);
        // Two unpack folders when the second archive was admitted, only the first's when it was
        // refused.
        EXPECT_EQ (childrenOf (extraction).size(), c.secondFits ? 2u : 1u) << "a refused one writes nothing";

        // Releases the first, which then finishes and starts its installer.
        secondTried.set_value();
        first.join();

        if (! c.secondFits)
        {
            // With the first run done, its unwritten remainder no longer counts, so the same
            // archive fits.
            EXPECT_EQ (finish (makeRawZip (c.second), {}, "Second.zip", &sized), Outcome::installersStarted)
                << "admitted once the first is done";
        }

        // One launch from each archive, whether the second got in at once or on retry.
        EXPECT_EQ (launcher.getLaunches().size(), 2u);
        expectNothingOutside();
    }
}

TEST_F (FinishedArchive, TooManyEntriesOrTooDeepAPathAreRefusedBeforeWriting)
{
    // The leaf goes under levels - 1 folders named a, so it is the levels-th component; deep (3,
    // "x.txt") is "a/a/x.txt".
    const auto deep = [] (size_t levels, const std::string& leaf)
    {
        std::string path;

        for (size_t i = 1; i < levels; ++i)
            path += "a/";

        return path + leaf;
    };

    // Setup.exe first, then count empty entries named by name (i).
    const auto withSetup = [] (size_t count, const std::function<std::string (size_t)>& name)
    {
        std::vector<RawZipEntry> entries { { "Setup.exe", program ("setup") } };

        for (size_t i = 0; i < count; ++i)
            entries.push_back ({ name (i), {} });

        return entries;
    };

    // Components of 100 bytes, the last one cut.
    const auto ofLength = [] (size_t bytes)
    {
        // Each component is 101 bytes with its slash; ofLength (250) is two whole components, 202
        // bytes, then 48 letters.
        std::string path;

        while (path.size() < bytes)
            path += std::string (100, 'l') + "/";

        return path.substr (0, bytes);
    };

    const auto deepest = hub::ZipArchive::deepestPath;
    const auto longest = hub::ZipArchive::longestPath;
    const auto most = hub::ZipArchive::mostEntries;
    const auto folderNamed = [] (size_t i) { return "d" + std::to_string (i) + "/"; };

    // withSetup (most, ...) adds Setup.exe to most folders, one entry too many. The last case
    // gives most / deepest + 1 entries, each under a top folder of its own with deepest - 2
    // folders below it and a file at the deepest level. That is deepest things made per entry,
    // (most / deepest + 1) * deepest in all, which is above most although the entries alone are
    // far fewer.
    const struct
    {
        const char* name;
        std::vector<RawZipEntry> entries;
        bool refused;
    } cases[] = {
        { "a file at the deepest", withSetup (1, [&] (size_t) { return deep (deepest, "deep.txt"); }), false },
        { "a file one level deeper", withSetup (1, [&] (size_t) { return deep (deepest + 1, "deep.txt"); }), true },
        { "a folder one level deeper", withSetup (1, [&] (size_t) { return deep (deepest + 1, "a/"); }), true },
        { "the longest path", withSetup (1, [&] (size_t) { return ofLength (longest); }), false },
        { "a path one byte longer", withSetup (1, [&] (size_t) { return ofLength (longest + 1); }), true },
        { "a folder 2,100 levels deep", withSetup (1, [&] (size_t) { return deep (2100, "a/"); }), true },
        { "120 folders 490 levels deep",
          withSetup (120, [&] (size_t i) { return deep (490, "f" + std::to_string (i) + "/"); }), true },
        { "one entry more than allowed", withSetup (most, folderNamed), true },
        { "few entries implying too many folders",
          withSetup (most / deepest + 1, [&] (size_t i) { return std::to_string (i) + "/" + deep (deepest - 1, "f"); }),
          true },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        reset();
        auto unpackingBegan = false;

        const auto outcome = finish (makeRawZip (c.entries), [&] { return unpackingBegan = true, false; });

        if (c.refused)
        {
            EXPECT_EQ (outcome, Outcome::archiveDamaged);
            EXPECT_FALSE (unpackingBegan);
            expectNothingLeft();
        }
        else
        {
            EXPECT_EQ (outcome, Outcome::installersStarted);
            expectNothingOutside();
        }
    }

    // Exactly at the bounds, read without the many writes of an unpack.
    const auto inX = [] (size_t i) { return "x/f" + std::to_string (i); };

    // isValid reads the archive without unpacking. Setup.exe plus most - 1 folders is exactly most
    // entries. most - 2 files in x, plus the implied folder x, plus Setup.exe is exactly most
    // things made, so one more file goes over.
    const struct
    {
        const char* name;
        std::vector<RawZipEntry> entries;
        bool valid;
    } bounds[] = {
        { "as many entries as allowed", withSetup (most - 1, folderNamed), true },
        { "one entry more", withSetup (most, folderNamed), false },
        { "as many made as allowed", withSetup (most - 2, inX), true },
        { "one made more, with an implied folder", withSetup (most - 1, inX), false },
    };

    for (const auto& c : bounds)
    {
        SCOPED_TRACE (c.name);
        // Each case overwrites the same Bounds.zip inside folder.
        const auto file = folder / "Bounds.zip";
        testing_support::writeBytes (file, makeRawZip (c.entries));
        EXPECT_EQ (hub::ZipArchive (file).isValid(), c.valid);
    }
}

TEST_F (FinishedArchive, AProductUnpackedInALaterRunReplacesItsEarlierCopy)
{
    // Three runs of the hub download the same product; another product of
    // the first run is kept, being fresh.
    hub::UnpackRun first;
    EXPECT_EQ (finish (makeRawZip ({ { "Other.exe", program ("other") } }), {}, "Other.zip", &first),
               Outcome::installersStarted);
    const auto other = unpacked();

    // The keys differ only in letter case, and each later run must take the previous copy as the
    // same product's and replace it.
    for (const auto* key : { "Quorin", "QUORIN", "quorin" })
    {
        SCOPED_TRACE (key);
        hub::UnpackRun later;
        launcher.clear();
        const auto setup = program (key);

        EXPECT_EQ (finish (makeRawZip ({ { "Setup.exe", setup }, { "data.bin", "data" } }), {},
                           juce::String (key) + ".zip", &later),
                   Outcome::installersStarted);

        const auto launches = launcher.getLaunches();
        ASSERT_EQ (launches.size(), 1u);
        // The launched file is the last argument of its launch.
        const juce::File started (launches.front()[launches.front().size() - 1]);
        EXPECT_EQ (testing_support::readBytes (started), setup);
        std::vector<juce::File> expected { other, started.getParentDirectory() };
        std::sort (expected.begin(), expected.end());
        // Exactly two folders remain: the first run's other product and this run's copy, so every
        // earlier copy of the key is gone.
        EXPECT_EQ (childrenOf (extraction), expected);
    }
}

TEST_F (FinishedArchive, ProductsWhoseNamesNoFileTakesKeepApart)
{
    // Product titles are the keys; those the safe-name rule refuses must not
    // share their folders' names with one another or with "download": a later
    // run would take another product's fresh folder for an earlier copy.
    const juce::String keys[] = { "Synth I/O", "AC/DC Amp", "download", "", "~Tilde" };
    std::map<juce::String, juce::File> earlier;

    // Calls handleFinishedDownload directly with the key, since the key here is not a file name.
    // Returns the folder of the one installer started, or an invalid File.
    const auto unpack = [&] (const juce::String& key, hub::UnpackRun& inRun)
    {
        launcher.clear();
        const auto file = folder / "Installer.zip";
        testing_support::writeBytes (file, makeRawZip ({ { "Setup.exe", program ("setup") } }));
        EXPECT_EQ (hub::handleFinishedDownload (file, extraction, key, inRun, {}), Outcome::installersStarted) << key;
        const auto launches = launcher.getLaunches();
        return launches.size() == 1 ? juce::File (launches.front()[launches.front().size() - 1]).getParentDirectory()
                                    : juce::File();
    };

    {
        // All five keys are unpacked in one run, so none replaces another there.
        hub::UnpackRun first;

        for (const auto& key : keys)
            earlier[key] = unpack (key, first);
    }

    for (const auto& key : keys)
    {
        SCOPED_TRACE (key);
        hub::UnpackRun later;
        const auto replacement = unpack (key, later);

        EXPECT_TRUE (replacement.isAChildOf (extraction));
        EXPECT_FALSE (earlier[key].exists()) << "its earlier copy goes";

        // Every other key's latest folder must still exist after this key's later run.
        for (const auto& other : keys)
            EXPECT_TRUE (other == key || earlier[other].isDirectory()) << other << " was taken for an earlier copy";

        // The replacement becomes the copy that the checks for the following keys protect.
        earlier[key] = replacement;
    }

    expectNothingOutside();
}

TEST_F (FinishedArchive, FoldersThisRunUnpackedIntoAreKeptWhileItLasts)
{
    // Their installers may still run, even a day later.
    std::vector<std::pair<juce::File, std::string>> started;

    // All three go through the fixture's one run; within that run the repeated name must not
    // replace the first copy.
    for (const auto* name : { "Quorin.zip", "Quorin.zip", "Other.zip" })
    {
        SCOPED_TRACE (name);
        launcher.clear();
        // Appending the count gives each setup distinct bytes, for example "Other.zip2".
        const auto setup = program (name + std::to_string (started.size()));
        EXPECT_EQ (finish (makeRawZip ({ { "Setup.exe", setup } }), {}, name), Outcome::installersStarted);

        const auto launches = launcher.getLaunches();
        ASSERT_EQ (launches.size(), 1u);
        started.emplace_back (juce::File (launches.front()[launches.front().size() - 1]), setup);
        // Back-dated two days, past the one-day age at which folders of earlier runs go.
        setModificationTime (started.back().first.getParentDirectory(), daysAgo (2));
    }

    // Every installer still holds its own bytes, so no folder of this run was removed or replaced.
    for (const auto& [file, setup] : started)
        EXPECT_EQ (testing_support::readBytes (file), setup);
}

TEST_F (FinishedArchive, EarlierRunsLeftoversAreRemovedOnceADayOld)
{
    // Only real folders of the unpack folders' own shape, and nothing
    // through a link.
    testing_support::TemporaryFolder outside;
    const auto outsideFile = outside / "keep.txt";
    testing_support::writeBytes (outsideFile, "keep");

    enum Kind { folderKind, linkKind, fileKind };

    // A folder is removed only when it is old, real, and named as a prefix, a dot, then six
    // letters or digits, as in "other.Ab12Cd". A three-letter suffix, an underscore, an empty
    // prefix, or a link or plain file of that shape stays.
    const struct
    {
        const char* name;
        Kind kind;
        bool old;
        bool removed;
    } cases[] = {
        { "other.Ab12Cd", folderKind, true, true },
        { "archive.Xy56Zw", folderKind, true, true },
        { "other.Ef34Gh", folderKind, false, false },
        { "notes", folderKind, true, false },
        { "other.abc", folderKind, true, false },
        { "other.Ab_2Cd", folderKind, true, false },
        { ".Ab12Cd", folderKind, true, false },
        { "link.Ab12Cd", linkKind, true, false },
        { "file.Ab12Cd", fileKind, true, false },
    };

    for (const auto& c : cases)
    {
        const auto made = extraction.getChildFile (c.name);

        if (c.kind == folderKind)
        {
            ASSERT_TRUE (made.createDirectory());
            testing_support::writeBytes (made.getChildFile ("Setup.exe"), "earlier");
            // Each folder holds a link to outside, which removal must delete as a link and not
            // follow.
            ASSERT_TRUE (outside.get().createSymbolicLink (made.getChildFile ("outside"), true));
        }
        else if (c.kind == linkKind)
        {
            ASSERT_TRUE (outside.get().createSymbolicLink (made, true));
        }
        else
        {
            testing_support::writeBytes (made, "file");
        }

        // setModificationTime acts on a link itself, so the link case back-dates the link and not
        // outside.
        if (c.old)
            setModificationTime (made, daysAgo (2));
    }

    hub::UnpackRun later;
    // No case prefix matches the key "Installer", so only age and shape decide what goes.
    EXPECT_EQ (finish (makeRawZip ({ { "Setup.exe", program ("setup") } }), {}, "Installer.zip", &later),
               Outcome::installersStarted);

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto made = extraction.getChildFile (c.name);
        // A dangling link does not exist() but is still a link, so both are checked.
        EXPECT_NE (made.exists() || made.isSymbolicLink(), c.removed);
    }

    EXPECT_EQ (testing_support::readBytes (outsideFile), "keep");
    // outside still holds just keep.txt: nothing was followed into it or written there.
    EXPECT_EQ (outside.get().getNumberOfChildFiles (juce::File::findFilesAndDirectories), 1);
}

TEST_F (FinishedArchive, EarlierFoldersGoEvenWhenClosedToTheirOwner)
{
    // An installer started from a folder may leave folders in it that even
    // their owner may not read or write into; the folder would stay for good.
    const auto earlier = extraction.getChildFile ("installer.Ab12Cd");
    const auto mode = [] (const juce::File& file, mode_t bits)
    {
        ASSERT_EQ (::chmod (file.getFullPathName().toRawUTF8(), bits), 0);
    };

    // The folder's prefix matches the key "Installer" of the archive finished below, so it counts
    // as an earlier copy of the same product and goes even though it is fresh.
    for (const auto* path : { "kept/closed/file", "unreadable/deeper/file", "unreadable/deeper/deepest/file" })
        testing_support::writeBytes (earlier.getChildFile (path), "earlier");

    // Modes are set from the innermost folder outward; closing a parent first would stop chmod
    // from reaching what lies under it, for a user without override capabilities.
    mode (earlier.getChildFile ("kept/closed"), 0500);
    mode (earlier.getChildFile ("unreadable/deeper/deepest"), 0);
    mode (earlier.getChildFile ("unreadable/deeper"), 0);
    mode (earlier.getChildFile ("unreadable"), 0);
    mode (earlier, 0500);

    // One still in use, as another run or its installer holds it, stays as
    // it was found, mode included.
    const auto inUse = extraction.getChildFile ("installer.Zz99Yy");
    testing_support::writeBytes (inUse.getChildFile ("Setup.exe"), "in use");
    const platform::FileDescriptor holder (
        ::open (inUse.getFullPathName().toRawUTF8(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    // A shared lock, held on the folder's own descriptor for the rest of the test, marks the
    // folder in use.
    ASSERT_EQ (::flock (holder.fd, LOCK_SH), 0);
    // Mode 0 is set after opening, so the lock stays held while the folder itself becomes closed.
    mode (inUse, 0);

    {
        // For the unpack only, this thread runs without the capabilities that pass over modes, so
        // a run as root meets the closed folders as a user would. Leaving the block restores them.
        const ModesHold modesHold;
        hub::UnpackRun later;
        EXPECT_EQ (finish (makeRawZip ({ { "Setup.exe", program ("setup") } }), {}, "Installer.zip", &later),
                   Outcome::installersStarted);
    }

    struct stat info
    {};
    ASSERT_EQ (::stat (inUse.getFullPathName().toRawUTF8(), &info), 0);
    EXPECT_EQ (info.st_mode & 07777, 0u) << "the folder in use was opened and left so";
    // Reopened so that the content check below can read it.
    mode (inUse, 0700);
    EXPECT_EQ (testing_support::readBytes (inUse.getChildFile ("Setup.exe")), "in use");

    EXPECT_FALSE (earlier.exists());
    // The folder in use and this run's new folder.
    EXPECT_EQ (childrenOf (extraction).size(), 2u);
    expectNothingOutside();
}

TEST_F (FinishedArchive, EarlierFoldersGoButNotWhatIsMountedInThem)
{
    testing_support::TemporaryFolder outside;
    testing_support::writeBytes (outside / "keep.txt", "keep");

    const auto earlier = extraction.getChildFile ("installer.Ab12Cd");
    testing_support::writeBytes (earlier.getChildFile ("Setup.exe"), "earlier");
    ASSERT_TRUE (earlier.getChildFile ("mounted").createDirectory());
    setModificationTime (earlier, daysAgo (2));

    // outside's content shows through earlier/mounted, and removing earlier must not delete what
    // belongs to the mounted file system.
    const testing_support::ScopedBindMount mount (outside.get(), earlier.getChildFile ("mounted"));

    // Mounting needs privileges; without them the test is skipped.
    if (! mount.isMounted())
        GTEST_SKIP() << "no rights to mount here";

    hub::UnpackRun later;
    EXPECT_EQ (finish (makeRawZip ({ { "Setup.exe", program ("setup") } }), {}, "Installer.zip", &later),
               Outcome::installersStarted);

    EXPECT_EQ (testing_support::readBytes (outside / "keep.txt"), "keep");
    EXPECT_FALSE (earlier.getChildFile ("Setup.exe").exists()) << "the rest goes all the same";
}

TEST_F (FinishedArchive, EachInstallerStartsOnceAndTooManyAreDamage)
{
    std::vector<std::string> sixteen;

    // One distinct name for each installer an archive may hold.
    for (size_t i = 0; i < hub::mostInstallersPerArchive; ++i)
        sixteen.push_back ("Setup" + std::to_string (i) + ".exe");

    // Index mostInstallersPerArchive gets the name Extra.exe, so installers (bound + 1) holds one
    // installer more than the bound.
    const auto installers = [&sixteen] (size_t count)
    {
        std::vector<RawZipEntry> entries;

        for (size_t i = 0; i < count; ++i)
            entries.push_back ({ i < sixteen.size() ? sixteen[i] : "Extra.exe", program (std::to_string (i)) });

        return entries;
    };

    auto sixteenAndARepeat = installers (hub::mostInstallersPerArchive);
    // A second entry for a name already present replaces it rather than adding to the count of
    // installers.
    sixteenAndARepeat.push_back ({ "Setup3.exe", program ("3 again") });

    const struct
    {
        const char* name;
        std::vector<RawZipEntry> entries;
        Outcome outcome;
        std::vector<std::string> started;
    } cases[] = {
        { "a name given twice",
          { { "Setup.exe", program ("first") }, { "readme.txt", "Read me.\n" }, { "Setup.exe", program ("second") } },
          Outcome::installersStarted,
          { "Setup.exe" } },
        { "the bound", installers (hub::mostInstallersPerArchive), Outcome::installersStarted, sixteen },
        { "the bound, one given twice", sixteenAndARepeat, Outcome::installersStarted, sixteen },
        { "one past the bound", installers (hub::mostInstallersPerArchive + 1), Outcome::archiveDamaged, {} },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        reset();

        EXPECT_EQ (finish (makeRawZip (c.entries)), c.outcome);
        // Starts must match in this order; readme.txt is never started.
        EXPECT_EQ (launcher.getLaunches(), startsOf (c.started));

        if (c.outcome == Outcome::archiveDamaged)
            expectNothingLeft();
        else
            expectNothingOutside();
    }

    // The later entry of a name is the one kept and started.
    reset();
    // Of two entries with one name, only one file is left, holding the later bytes.
    finish (makeRawZip ({ { "Setup.exe", program ("first") }, { "Setup.exe", program ("second") } }));
    EXPECT_EQ (testing_support::readBytes (unpacked().getChildFile ("Setup.exe")), program ("second"));
}

TEST_F (FinishedArchive, ArchivesUnpackedTogetherEachStartTheirOwnInstaller)
{
    // A is still unpacking when B arrives and is done: A's unpacking waits
    // inside its first check for a stop until B has been started.
    const auto archiveA = makeRawZip ({ { "Setup.exe", program ("A") }, { "data.bin", std::string (4 << 20, 'a') } });
    const auto archiveB = makeRawZip ({ { "Setup.exe", program ("B") } });

    std::promise<void> bFinished;
    auto bHasFinished = bFinished.get_future().share();
    std::atomic<bool> bWasAwaited { false };

    std::thread a (
        [&]
        {
            const auto waitForB = [&]
            {
                // exchange makes only A's first stop check wait; later checks return at once.
                if (! bWasAwaited.exchange (true))
                {
                    // A waits up to 30 seconds for B's outcome, with its installer already
                    // started.
                    EXPECT_EQ (bHasFinished.wait_for (std::chrono::seconds (30)), std::future_status::ready);
                }

                return false;
            };

            EXPECT_EQ (finish (archiveA, waitForB, "A.zip"), Outcome::installersStarted);
        });

    std::thread b (
        [&]
        {
            EXPECT_EQ (finish (archiveB, {}, "B.zip"), Outcome::installersStarted);
            // Set only after B's outcome has been checked.
            bFinished.set_value();
        });

    a.join();
    b.join();

    const auto launches = launcher.getLaunches();
    ASSERT_EQ (launches.size(), 2u);

    std::vector<std::string> started;

    for (const auto& arguments : launches)
    {
        const juce::File file (arguments[arguments.size() - 1]);
        EXPECT_TRUE (file.isAChildOf (extraction));
        started.push_back (testing_support::readBytes (file));
    }

    // B's installer comes first because A's start waits for B. Each file holds its own archive's
    // bytes, so neither start used the other's folder.
    EXPECT_EQ (started, (std::vector<std::string> { program ("B"), program ("A") }));
    expectNothingOutside();
}

// Replays every saved fuzz input through the fuzzer's own entry point, so a
// fault once found stays found.
TEST (DownloadZipCorpus, EveryInputRunsThroughTheUnpacking)
{
    // Only the top level of the corpus folder, every file there.
    const auto inputs = juce::File (QUILLON_ZIP_CORPUS).findChildFiles (juce::File::findFiles, false);
    // An empty corpus fails instead of passing with nothing replayed.
    ASSERT_FALSE (inputs.isEmpty()) << QUILLON_ZIP_CORPUS;

    for (const auto& input : inputs)
    {
        const auto data = testing_support::readBytes (input);

        // An exact-size heap copy, so that AddressSanitizer sees any overread.
        std::vector<uint8_t> copy (data.begin(), data.end());
        EXPECT_EQ (LLVMFuzzerTestOneInput (copy.data(), copy.size()), 0) << input.getFileName();
    }
}
