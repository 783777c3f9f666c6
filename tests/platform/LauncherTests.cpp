/*
 * Tests the platform launcher. Arguments must reach programs unchanged with no shell in between,
 * and files, folders and URLs must go to wine or xdg-open as fits them. Programs are looked up
 * only in absolute PATH folders, only http and https addresses are opened, and started programs
 * must not see the secret settings. makeRecordingProgram writes small shell scripts that stand in
 * for xdg-open or wine and record their arguments; PATH is pointed at the folder holding them for
 * the length of a test. RecordingLauncher takes the system launcher's place while it lives and
 * records each launch rather than starting anything.
 */
#include "platform/Launcher.h"
#include "tests/support/RecordingLauncher.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>

#include <unistd.h>

using testing_support::TemporaryFolder;
using testing_support::waitUntil;

namespace
{
    // Holds command substitution, backquotes, a separator, a background & and both kinds of quote,
    // so if any shell parsed it, one of its touch commands would leave a pwned file in the working
    // folder.
    const juce::String hostileName = "a $(touch pwned) `touch pwned2`; touch pwned3 & 'q' \"d\" .exe";

    // A stand-in for xdg-open or wine that writes the arguments it was given,
    // one per line, into a file beside it.
    juce::File makeRecordingProgram (const juce::File& folder, const juce::String& name)
    {
        const auto program = folder.getChildFile (name);
        // The script writes each argument of "$@" on its own line into "$0.args"; printf '%s\n'
        // prints the argument as it is.
        program.replaceWithText ("#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > \"$0.args\"\n", false,
                                 false, "\n");
        program.setExecutePermission (true);
        return program;
    }

    juce::StringArray readArguments (const juce::File& program)
    {
        // The extension keeps its dot, so a program "a.sh" gives "a.sh.args" and "wine" gives
        // "wine.args", the same name the script builds from $0.
        const auto file = program.withFileExtension (program.getFileExtension() + ".args");
        juce::StringArray lines;
        lines.addLines (file.loadFileAsString());
        // A file not yet written, or the newline after the last line, would otherwise count as an
        // empty argument.
        lines.removeEmptyStrings();
        return lines;
    }
}

TEST (PlatformLauncher, HostileFileNameReachesTheProgramAsOneArgumentAndNoShellRunsIt)
{
    TemporaryFolder folder;
    const auto source = folder / hostileName;
    ASSERT_TRUE (source.replaceWithText ("payload"));

    // The copy goes into a pipe that the child inherits as its standard
    // output (descriptors from 3 up are closed in it): its end comes only when
    // the child, and anything a shell would have started behind it, is gone.
    int pipeEnds[2] {};
    ASSERT_EQ (::pipe (pipeEnds), 0);
    // Flushed first, so text already buffered goes to the real standard output rather than into
    // the pipe.
    std::fflush (stdout);
    const int savedOutput = ::dup (STDOUT_FILENO);
    ASSERT_GE (savedOutput, 0);
    // From here descriptor 1 is this process's only write end of the pipe; it is put back before
    // the read, otherwise the read would never see an end.
    ASSERT_EQ (::dup2 (pipeEnds[1], STDOUT_FILENO), STDOUT_FILENO);
    ::close (pipeEnds[1]);

    const juce::File previousDirectory = juce::File::getCurrentWorkingDirectory();
    // The working folder becomes the temporary one, so any pwned file a shell made would land
    // where the final check looks.
    folder.get().setAsCurrentWorkingDirectory();
    // cp copies the file to /dev/stdout, which is the pipe it inherits; the whole path, hostile
    // name included, must arrive as a single argument.
    const bool started = platform::getLauncher().spawn ({ "cp", source.getFullPathName(), "/dev/stdout" });
    previousDirectory.setAsCurrentWorkingDirectory();
    ::dup2 (savedOutput, STDOUT_FILENO);
    ::close (savedOutput);

    std::string copied;
    char buffer[256];

    // Reads until end of file, retrying on EINTR and stopping on any other error.
    for (ssize_t got; (got = ::read (pipeEnds[0], buffer, sizeof (buffer))) != 0;)
        if (got > 0)
            copied.append (buffer, (size_t) got);
        else if (errno != EINTR)
            break;

    ::close (pipeEnds[0]);

    // Checked only after the pipe is drained and standard output is back, so a failure here leaves
    // the process's descriptors as they were.
    ASSERT_TRUE (started);
    EXPECT_EQ (copied, "payload");

    for (const auto* marker : { "pwned", "pwned2", "pwned3" })
        EXPECT_FALSE ((folder / marker).exists()) << marker;
}

TEST (PlatformLauncher, StartsFilesFoldersAndUrlsWithTheRightProgram)
{
    TemporaryFolder folder;
    const auto bin = folder / "bin";
    bin.createDirectory();
    const auto xdgOpen = makeRecordingProgram (bin, "xdg-open");
    const auto wine = makeRecordingProgram (bin, "wine");
    // Only the fake programs: a wine installed on the machine must not answer.
    const testing_support::ScopedEnvironment path ("PATH", bin.getFullPathName().toStdString());

    const auto installer = folder / hostileName;
    // The name ends in ".exe", so while a wine is on PATH, startFile hands it to wine.
    installer.replaceWithText ("MZ");

    ASSERT_TRUE (platform::startFile (installer));
    // The script writes its file some time after the launch returns, so the test polls for it.
    ASSERT_TRUE (waitUntil ([&] { return readArguments (wine).size() == 1; }));
    EXPECT_EQ (readArguments (wine)[0], installer.getFullPathName());

    const juce::String url = "http://127.0.0.1/page?a=1&b=$(x)";
    ASSERT_TRUE (platform::openUrl (url));
    ASSERT_TRUE (waitUntil ([&] { return readArguments (xdgOpen) == juce::StringArray (url); }));

    // Without wine, startFile falls back to xdg-open; the old "xdg-open.args" is deleted so that
    // the wait below can match only this new call.
    wine.deleteFile();
    xdgOpen.withFileExtension (".args").deleteFile();
    ASSERT_TRUE (platform::startFile (installer));
    ASSERT_TRUE (
        waitUntil ([&] { return readArguments (xdgOpen) == juce::StringArray (installer.getFullPathName()); }));
}

TEST (PlatformLauncher, RunsProgramsFromAbsoluteFoldersOfThePathOnly)
{
    TemporaryFolder folder;
    // Planted in the working folder itself; the last check shows it never ran.
    const auto planted = makeRecordingProgram (folder.get(), "xdg-open");
    const auto empty = folder / "empty";
    empty.createDirectory();

    const juce::File previousDirectory = juce::File::getCurrentWorkingDirectory();
    folder.get().setAsCurrentWorkingDirectory();

    // Each of these names the working folder, where a download could have put
    // a program of the name asked for.
    for (const auto& path : { ":" + empty.getFullPathName(), empty.getFullPathName() + "::", juce::String ("."),
                              empty.getFullPathName() + ":." })
    {
        // An empty entry (a leading ':' or a '::') and '.' both name the working folder, and the
        // only absolute folder given is empty, so no xdg-open may be found or run.
        const testing_support::ScopedEnvironment variable ("PATH", path.toStdString());

        EXPECT_FALSE (platform::isProgramOnPath ("xdg-open")) << path;
        EXPECT_FALSE (platform::openUrl ("https://example.invalid/")) << path;
    }

    previousDirectory.setAsCurrentWorkingDirectory();
    EXPECT_FALSE (planted.withFileExtension (".args").exists());
}

TEST (PlatformLauncher, OpensWebAddressesOnly)
{
    testing_support::RecordingLauncher recorder;

    // Only http and https with something after "//" are opened, in any letter case; other schemes,
    // an option-like word, a bare path and the empty string are refused.
    const std::pair<const char*, bool> cases[] = {
        { "https://velm.example/manual?x=1", true },
        { "HTTP://127.0.0.1:47810/", true },
        { "file:///etc/passwd", false },
        { "FILE:///home", false },
        { "bxhub://oauth2?code=x", false },
        { "javascript:alert(1)", false },
        { "-h", false },
        { "/usr/bin/xterm", false },
        { "http://", false },
        { "", false },
    };

    for (const auto& [url, opened] : cases)
    {
        recorder.clear();
        EXPECT_EQ (platform::openUrl (url), opened) << url;
        // A refused address must never reach the launcher, and an accepted one launches exactly
        // once.
        EXPECT_EQ (recorder.getLaunches().size(), opened ? 1u : 0u) << url;
    }
}

TEST (PlatformLauncher, StartedProgramsDoNotInheritTheSecretSettings)
{
    TemporaryFolder folder;
    const auto bin = folder / "bin";
    bin.createDirectory();
    const auto xdgOpen = bin.getChildFile ("xdg-open");
    // The script dumps its environment into a .part file and then renames it, so the wait below
    // never reads half of it.
    xdgOpen.replaceWithText ("#!/bin/sh\n/usr/bin/env > \"$0.part\" && /bin/mv \"$0.part\" \"$0.env\"\n", false, false,
                             "\n");
    xdgOpen.setExecutePermission (true);

    const testing_support::ScopedEnvironment path ("PATH", bin.getFullPathName().toStdString());
    const testing_support::ScopedEnvironment secret ("QUILLON_CLIENT_SECRET", "secret-of-the-client");
    const testing_support::ScopedEnvironment publicKey ("QUILLON_TOKEN_PUBLIC_KEY", "11,22");
    const testing_support::ScopedEnvironment privateKey ("QUILLON_TOKEN_PRIVATE_KEY", "33,44");
    const testing_support::ScopedEnvironment clientId ("QUILLON_CLIENT_ID", "id-of-the-client");

    ASSERT_TRUE (platform::openUrl ("https://velm.example/"));

    const auto environment = xdgOpen.withFileExtension (".env");
    ASSERT_TRUE (waitUntil ([&] { return environment.existsAsFile(); }));
    const auto text = environment.loadFileAsString();

    EXPECT_TRUE (text.contains ("QUILLON_CLIENT_ID=id-of-the-client")) << text;
    // PATH passes through unchanged while the three secret names do not.
    EXPECT_TRUE (text.contains ("PATH=" + bin.getFullPathName())) << text;

    for (const auto* name : { "QUILLON_CLIENT_SECRET", "QUILLON_TOKEN_PUBLIC_KEY", "QUILLON_TOKEN_PRIVATE_KEY" })
        EXPECT_FALSE (text.contains (name)) << text;
}

TEST (PlatformLauncher, ChoosesWineOnlyForWindowsProgramsWhenItIsInstalled)
{
    // Nothing is started here: argumentsToStartFile only builds the command, and its second
    // argument says whether wine is available.
    const juce::File exe ("/x/Setup.EXE"), zip ("/x/a.zip"), folder ("/x/dir");

    // ".EXE" in capitals still goes to wine, so the extension is compared without case.
    EXPECT_EQ (platform::argumentsToStartFile (exe, true), juce::StringArray ("wine", "/x/Setup.EXE"));
    EXPECT_EQ (platform::argumentsToStartFile (exe, false), juce::StringArray ("xdg-open", "/x/Setup.EXE"));
    EXPECT_EQ (platform::argumentsToStartFile (zip, true), juce::StringArray ("xdg-open", "/x/a.zip"));
    EXPECT_EQ (platform::argumentsToStartFile (folder, true), juce::StringArray ("xdg-open", "/x/dir"));
}

TEST (PlatformLauncher, RecordingLauncherReplacesTheSystemOne)
{
    std::vector<juce::StringArray> launches;
    bool started = false;

    {
        testing_support::RecordingLauncher recorder;
        // revealFile opens the folder that holds the file, not the file itself, as the recorded
        // "/some/folder" shows.
        started = platform::revealFile (juce::File ("/some/folder/file.bin"));
        launches = recorder.getLaunches();
    }

    EXPECT_TRUE (started);
    ASSERT_EQ (launches.size(), 1u);
    EXPECT_EQ (launches[0], juce::StringArray ("xdg-open", "/some/folder"));
    // Once the recorder is gone, the system launcher is back and refuses an empty argument list.
    EXPECT_FALSE (platform::getLauncher().spawn ({}));
}
