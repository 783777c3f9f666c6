// Unpack folders that another run of the hub, or an installer started from
// them, still uses. Real processes through the system launcher: stand-ins
// for wine and xdg-open come first on PATH, and the stand-in wine execs, as
// Debian's wine execs its loader, into a program that runs until the test
// lets it end.
#include "hub/downloads/FinishedDownload.h"
#include "platform/Launcher.h"
#include "platform/PosixFiles.h"
#include "tests/downloads/DownloadTestSupport.h"
#include "tests/downloads/ZipWriter.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <vector>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

using testing_support::makeRawZip;
using Outcome = hub::FinishedDownloadOutcome;

namespace
{
    // The installer names a FIFO and runs until it is closed; an empty one
    // ends at once.
    constexpr const char* standInWine = R"(#!/bin/sh
hold=
read -r hold < "$1" || true
[ -n "$hold" ] || exit 0
exec timeout 300 cat "$hold" > /dev/null
)";

    std::vector<juce::File> foldersIn (const juce::File& folder)
    {
        return testing_support::childrenOf (folder, juce::File::findDirectories);
    }

    // Until nothing holds the folder any more: its installer has ended.
    bool waitUntilFree (const juce::File& folder)
    {
        const platform::FileDescriptor opened (
            ::open (folder.getFullPathName().toRawUTF8(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));

        return opened.fd >= 0
               && testing_support::waitUntil (
                   [&]
                   {
                       if (::flock (opened.fd, LOCK_EX | LOCK_NB) != 0)
                           return false;

                       ::flock (opened.fd, LOCK_UN);
                       return true;
                   },
                   60000);
    }
}

class UnpackFolderInUse : public ::testing::Test
{
protected:
    UnpackFolderInUse()
    {
        extraction.createDirectory();
        bin.createDirectory();

        testing_support::writeBytes (bin.getChildFile ("wine"), standInWine);
        ::chmod (bin.getChildFile ("wine").getFullPathName().toRawUTF8(), 0755);

        // A program, not a script: the folder may be gone by the time a
        // script would be read.
        platform::findProgram ("true").createSymbolicLink (bin.getChildFile ("xdg-open"), true);
    }

    // Unpacks the product's archive in run: an installer that runs until
    // letGo when it is given a FIFO, else only a file (its folder is opened).
    // The folder it went into.
    juce::File unpack (hub::UnpackRun& run, const juce::File& hold = {})
    {
        const auto before = foldersIn (extraction);
        const auto archive = folder / "Quorin.zip";
        const auto entry = hold == juce::File()
                               ? testing_support::RawZipEntry { "readme.txt", "Read me.\n" }
                               : testing_support::RawZipEntry { "Setup.exe", hold.getFullPathName().toStdString() };

        testing_support::writeBytes (archive, makeRawZip ({ entry }));
        EXPECT_EQ (hub::handleFinishedDownload (archive, extraction, "Quorin", run, {}),
                   hold == juce::File() ? Outcome::folderOpened : Outcome::installersStarted);

        for (const auto& made : foldersIn (extraction))
            if (std::find (before.begin(), before.end(), made) == before.end())
                return made;

        return {};
    }

    juce::File makeHold()
    {
        const auto fifo = folder / ("hold" + juce::String (++holds));
        EXPECT_EQ (::mkfifo (fifo.getFullPathName().toRawUTF8(), 0600), 0);
        return fifo;
    }

    // Ends the installer that reads from the FIFO, once it does.
    static void letGo (const juce::File& hold)
    {
        auto writer = -1;
        EXPECT_TRUE (testing_support::waitUntil (
            [&]
            { return (writer = ::open (hold.getFullPathName().toRawUTF8(), O_WRONLY | O_NONBLOCK | O_CLOEXEC)) >= 0; },
            60000))
            << "the installer never began";

        if (writer >= 0)
            ::close (writer);
    }

    testing_support::TemporaryFolder folder;
    const juce::File extraction = folder / "com.velm.qjv";
    const juce::File bin = folder / "bin";
    testing_support::ScopedEnvironment path { "PATH", bin.getFullPathName().toStdString() + ":"
                                                          + (std::getenv ("PATH") != nullptr ? std::getenv ("PATH")
                                                                                             : "/usr/bin:/bin") };
    int holds = 0;
};

TEST_F (UnpackFolderInUse, IsKeptUntilItsRunAndItsInstallerHaveEnded)
{
    // A second hub downloads the same product while the first runs, or the
    // first hub is restarted during a long install and downloads it again.
    const struct
    {
        const char* name;
        bool installerRuns;
        bool runEndsFirst;
    } cases[] = {
        { "a second hub at the same time, the installer running", true, false },
        { "a second hub at the same time, only the folder opened", false, false },
        { "a hub restarted while the installer runs", true, true },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);

        for (const auto& made : foldersIn (extraction))
            made.deleteRecursively();

        const auto hold = c.installerRuns ? makeHold() : juce::File();
        auto first = std::make_unique<hub::UnpackRun>();
        const auto earlier = unpack (*first, hold);
        ASSERT_NE (earlier, juce::File());
        const auto earlierFile = earlier.getChildFile (c.installerRuns ? "Setup.exe" : "readme.txt");

        if (c.runEndsFirst)
            first.reset();

        {
            hub::UnpackRun second;
            const auto secondCopy = unpack (second);

            EXPECT_TRUE (earlier.isDirectory()) << "removed while in use";
            EXPECT_TRUE (earlierFile.existsAsFile());
            EXPECT_EQ (foldersIn (extraction).size(), 2u);

            // Neither the second unpack of the later run takes it.
            unpack (second);
            EXPECT_TRUE (earlier.isDirectory()) << "removed while in use";

            first.reset();

            if (c.installerRuns)
                letGo (hold);

            ASSERT_TRUE (waitUntilFree (earlier));
        }

        hub::UnpackRun later;
        const auto lastCopy = unpack (later);

        EXPECT_FALSE (earlier.exists()) << "kept once no longer in use";
        EXPECT_EQ (foldersIn (extraction), std::vector<juce::File> { lastCopy }) << "one copy of the product";
    }
}
