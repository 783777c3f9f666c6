/*
 * Tests platform::InstanceHandover in two ways: by running handover_probe as real child processes
 * through Probe, and by driving InstanceHandover objects and raw Unix-socket clients in this
 * process. A first launch claims the place and listens. Later launches send their joined command
 * line over the socket and end, and each probe's output file shows what was handed over. Other
 * tests cover where the socket lives under different XDG_RUNTIME_DIR, XDG_CACHE_HOME and HOME
 * settings, plus stale sockets, malformed frames, slow clients and connections from another user.
 * waitUntil polls each condition, since the processes run on their own.
 */
#include "platform/ApplicationInfo.h"
#include "platform/InstanceHandover.h"
#include "platform/SystemFolders.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

using testing_support::TemporaryFolder;
using testing_support::waitUntil;

namespace
{
    // One run of the probe program; what it writes goes to a file of its own.
    class Probe final
    {
    public:
        // socketFolder: where the probe keeps its socket; "-" for the default.
        Probe (const TemporaryFolder& folder, juce::StringArray arguments,
               std::optional<juce::String> socketFolder = std::nullopt)
            : output (
                folder.get().getSiblingFile (folder.get().getFileName() + "-" + juce::String (++counter) + ".out"))
        {
            // Deleted first so lines() sees only what this run writes; the counter in the name
            // keeps probes of one test apart.
            output.deleteFile();
            // Inserting at 0 in reverse order gives the probe's arguments as program, socket
            // folder, output file, then the given ones.
            arguments.insert (0, output.getFullPathName());
            arguments.insert (0, socketFolder.value_or (folder.get().getFullPathName()));
            arguments.insert (0, HANDOVER_PROBE);
            started = process.start (arguments, 0);
        }

        ~Probe()
        {
            // Killing a probe that still runs keeps a failed test from leaving a listener behind
            // for the next test.
            process.kill();
            output.deleteFile();
        }

        bool hasStarted() const { return started; }

        juce::StringArray lines() const
        {
            juce::StringArray result;
            // The whole file is read on each call, so lines() can be polled while the probe is
            // still writing; blank lines are dropped.
            result.addLines (output.loadFileAsString());
            result.removeEmptyStrings();
            return result;
        }

        bool finished() const { return ! process.isRunning(); }
        juce::uint32 exitCode() { return process.getExitCode(); }

    private:
        // Shared by every Probe in the run, so each one gets its own output name.
        static inline int counter = 0;
        juce::File output;
        juce::ChildProcess process;
        bool started = false;
    };

    // Returns a connected stream descriptor, or -1 after closing it when connect fails; the path
    // is cut to what sun_path holds.
    int connectTo (const juce::File& socketFile)
    {
        const int fd = ::socket (AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un address {};
        address.sun_family = AF_UNIX;
        std::strncpy (address.sun_path, socketFile.getFullPathName().toRawUTF8(), sizeof (address.sun_path) - 1);

        if (::connect (fd, reinterpret_cast<sockaddr*> (&address), sizeof (address)) == 0)
            return fd;

        ::close (fd);
        return -1;
    }

    // Stays to hear the answer, as a launch does: the listener drops a
    // hand-over whose sender has gone.
    bool sendRaw (const juce::File& socketFile, const std::string& bytes)
    {
        const int fd = connectTo (socketFile);

        if (fd < 0)
            return false;

        [[maybe_unused]] const auto written = ::send (fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        ::shutdown (fd, SHUT_WR);

        // Answer bytes are discarded; the loop only waits for the listener to close its end.
        for (char answer = 0; ::recv (fd, &answer, 1, 0) > 0;)
        {
        }

        ::close (fd);
        // True means only that the bytes were sent, not that the listener took them.
        return true;
    }

    // A client of the same user that sends a hand-over one byte at a time, each
    // well within any time-out for a single read, until told to stop.
    class TricklingClient final
    {
    public:
        // The thread starts only when the connection succeeded; isConnected reports which.
        explicit TricklingClient (const juce::File& socketFile)
            : fd (connectTo (socketFile))
        {
            if (fd >= 0)
                thread = std::thread ([this] { trickle(); });
        }

        ~TricklingClient()
        {
            {
                // Set under the lock so the wait in trickle cannot miss it between its check and
                // its sleep.
                const std::lock_guard<std::mutex> guard (lock);
                stopping = true;
            }

            wake.notify_all();

            // Joined before the descriptor is closed, so trickle never sends on a closed
            // descriptor.
            if (thread.joinable())
                thread.join();

            if (fd >= 0)
                ::close (fd);
        }

        bool isConnected() const { return fd >= 0; }

    private:
        void trickle()
        {
            // A four-byte length header for 32 bytes of text; at one byte every 1.5 seconds the 36
            // bytes would take about 54 seconds, so the test ends long before the frame is whole.
            const std::string frame = std::string ("\0\0\0\x20", 4) + std::string (32, 'z');
            std::unique_lock<std::mutex> guard (lock);

            for (const auto byte : frame)
            {
                if (::send (fd, &byte, 1, MSG_NOSIGNAL) != 1)
                    return;

                // Waits out the gap between bytes, but returns at once when the destructor sets
                // stopping.
                if (wake.wait_for (guard, std::chrono::milliseconds (1500), [this] { return stopping; }))
                    return;
            }
        }

        const int fd;
        std::mutex lock;
        std::condition_variable wake;
        bool stopping = false;
        std::thread thread;
    };
}

TEST (PlatformHandover, LaterLaunchHandsItsCommandLineToTheRunningInstanceAndEnds)
{
    TemporaryFolder folder;

    // The first probe's own command line is not delivered to itself; its output starts with
    // "first" alone.
    Probe first (folder, { "bxhub://oauth2?code=ignored-at-first-launch" });
    ASSERT_TRUE (first.hasStarted());
    ASSERT_TRUE (waitUntil ([&] { return first.lines().contains ("first"); }));

    const juce::String redirect = "bxhub://oauth2?code=abc&state=xyz";
    Probe second (folder, { redirect });
    ASSERT_TRUE (waitUntil ([&] { return second.finished(); }));
    EXPECT_EQ (second.exitCode(), 0u);
    EXPECT_TRUE (waitUntil ([&] { return second.lines() == juce::StringArray ("handed-over"); }));

    // Arguments with spaces get quoted when joined, ones already quoted stay as they are, and
    // non-ASCII text passes through, as the expected line below shows.
    Probe third (folder, { "two words", "\"already quoted\"", "日本語" });
    ASSERT_TRUE (waitUntil ([&] { return third.finished(); }));

    // Three lines: "first" and the two command lines handed over.
    ASSERT_TRUE (waitUntil ([&] { return first.lines().size() == 3; }));
    EXPECT_EQ (first.lines(), juce::StringArray ("first", redirect, "\"two words\" \"already quoted\" 日本語"));

    // Handing over "quit" makes the first probe end with status 0.
    Probe quitter (folder, { "quit" });
    EXPECT_TRUE (waitUntil ([&] { return first.finished(); }));
    EXPECT_EQ (first.exitCode(), 0u);
}

TEST (PlatformHandover, LaunchWithNoneRunningBecomesFirstEvenOverAStaleSocket)
{
    TemporaryFolder folder;

    {
        // A socket file left by a hub that crashed.
        platform::InstanceHandover crashed ("Probe App", folder.get());
        // Claimed with an empty command line; stop removes the socket, so a plain file is then
        // created at its path, as a crash would leave one.
        ASSERT_EQ (crashed.claim ({}), platform::InstanceHandover::Outcome::firstInstance);
        ASSERT_TRUE (crashed.getSocketFile().exists());
        const auto path = crashed.getSocketFile();
        crashed.stop();
        ASSERT_TRUE (path.create());   // leave a plain file where the socket was
    }

    // The new launch must become first and hand its command line to nothing, so its output is only
    // "first".
    Probe first (folder, { "bxhub://oauth2?code=abc" });
    ASSERT_TRUE (waitUntil ([&] { return first.lines().contains ("first"); }));
    EXPECT_EQ (first.lines(), juce::StringArray ("first"));

    Probe quitter (folder, { "quit" });
    EXPECT_TRUE (waitUntil ([&] { return first.finished(); }));
}

TEST (PlatformHandover, ATricklingClientNeitherDelaysTheNextLaunchNorMakesItASecondInstance)
{
    TemporaryFolder folder;

    Probe first (folder, {});
    ASSERT_TRUE (waitUntil ([&] { return first.lines().contains ("first"); }));

    // The socket name comes from the application name "Probe App" as "probe-app.sock" in the given
    // folder.
    const auto socket = folder / "probe-app.sock";
    // The inode shows later that the running instance's socket was not removed and made anew.
    const auto inodeBefore = testing_support::fileStatus (socket)->st_ino;

    // The trickler holds a connection with a frame that never completes while the rest of the test
    // runs.
    const TricklingClient trickler (socket);
    ASSERT_TRUE (trickler.isConnected());

    const juce::String redirect = "bxhub://oauth2?code=once&state=s";
    // The second launch must still be answered while the trickler's frame is unfinished.
    Probe second (folder, { redirect });
    ASSERT_TRUE (waitUntil ([&] { return second.finished(); }));
    EXPECT_EQ (second.lines(), juce::StringArray ("handed-over"));

    ASSERT_TRUE (waitUntil ([&] { return first.lines().contains (redirect); }));
    EXPECT_EQ (testing_support::fileStatus (socket)->st_ino, inodeBefore) << "the running instance's socket stays";

    // Anything received twice would stand before the "quit" that follows.
    Probe quitter (folder, { "quit" });
    ASSERT_TRUE (waitUntil ([&] { return first.finished(); }));
    // Exactly these three lines: the trickler's bytes never become a hand-over, and the redirect
    // arrives once.
    EXPECT_EQ (first.lines(), juce::StringArray ("first", redirect, "quit"));
}

TEST (PlatformHandover, StopRemovesTheSocketOnlyWhileItIsItsOwn)
{
    TemporaryFolder folder;
    platform::InstanceHandover first ("Probe App", folder.get());
    ASSERT_EQ (first.claim ({}), platform::InstanceHandover::Outcome::firstInstance);

    // Someone removes the socket and the lock, and another instance takes the place.
    const auto socket = first.getSocketFile();
    // Removing both files lets a second instance claim first; the lock lives beside the socket
    // with the extension "lock".
    ASSERT_EQ (::unlink (socket.getFullPathName().toRawUTF8()), 0);
    ASSERT_EQ (::unlink (socket.withFileExtension ("lock").getFullPathName().toRawUTF8()), 0);

    platform::InstanceHandover second ("Probe App", folder.get());
    ASSERT_EQ (second.claim ({}), platform::InstanceHandover::Outcome::firstInstance);
    // The inode of the second instance's socket, which now sits at the same path.
    const auto inode = testing_support::fileStatus (socket)->st_ino;

    // The first instance stops after losing its place; the socket at the path must still carry the
    // second's inode.
    first.stop();

    const auto status = testing_support::fileStatus (socket);
    ASSERT_TRUE (status.has_value());
    EXPECT_EQ (status->st_ino, inode);
}

TEST (PlatformHandover, WithoutAPrivateRuntimeFolderTheSocketLivesInAFolderOfTheUsersOwn)
{
    TemporaryFolder folder;
    // The fallback is XDG_CACHE_HOME, then the application name, then "run".
    const testing_support::ScopedEnvironment cache ("XDG_CACHE_HOME",
                                                    (folder / "cache").getFullPathName().toStdString());
    const auto expected = (folder / "cache").getChildFile (platform::applicationName).getChildFile ("run");

    // Mode 0755, so other users may enter this folder.
    const auto open = folder / "open";
    ASSERT_TRUE (open.createDirectory());
    ::chmod (open.getFullPathName().toRawUTF8(), 0755);

    // Unset, relative, or a folder other users may enter: a fixed name in a
    // shared folder instead could be taken by another user first.
    for (const auto& runtime : { std::optional<std::string>(), std::optional<std::string> ("run"),
                                 std::optional<std::string> (open.getFullPathName().toStdString()) })
    {
        // An empty optional unsets the variable for this pass of the loop.
        const testing_support::ScopedEnvironment variable ("XDG_RUNTIME_DIR", runtime);
        EXPECT_EQ (platform::InstanceHandover::getDefaultFolder(), expected) << runtime.value_or ("unset");
    }

    // getDefaultFolder has created the fallback with mode 0700, owned by the current user.
    const auto status = testing_support::fileStatus (expected);
    ASSERT_TRUE (status.has_value());
    EXPECT_EQ (status->st_mode & 0777, 0700u);
    EXPECT_EQ (status->st_uid, ::getuid());

    const testing_support::ScopedEnvironment variable ("XDG_RUNTIME_DIR", std::nullopt);
    // Constructed without a folder, the handover uses the default one.
    platform::InstanceHandover handover ("Probe App");
    EXPECT_EQ (handover.claim ({}), platform::InstanceHandover::Outcome::firstInstance);
    EXPECT_EQ (handover.getSocketFile().getParentDirectory(), expected);

    // One made by someone else in its place is not used.
    if (::getuid() == 0)
    {
        handover.stop();
        ::chown (expected.getFullPathName().toRawUTF8(), 65534, 65534);
        EXPECT_EQ (platform::InstanceHandover::getDefaultFolder(), juce::File());
    }
}

TEST (PlatformHandover, ASocketPathLongerThanASocketAddressHoldsStillTakesHandOvers)
{
    TemporaryFolder folder;
    // Names of 120 characters make the socket path longer than sun_path holds, which the loop
    // asserts.
    const auto longRuntime = folder / juce::String::repeatedString ("r", 120);
    const auto longHome = folder / juce::String::repeatedString ("h", 120);
    ASSERT_TRUE (longRuntime.createDirectory());
    // Mode 0700 so the long folder counts as a private runtime folder.
    ASSERT_EQ (::chmod (longRuntime.getFullPathName().toRawUTF8(), 0700), 0);

    const struct
    {
        const char* what;
        std::optional<std::string> runtime, home;
        juce::File socketFolder;
    } cases[] = {
        { "a long runtime folder", longRuntime.getFullPathName().toStdString(), std::nullopt, longRuntime },
        { "the fallback under a long home", std::nullopt, longHome.getFullPathName().toStdString(),
          longHome.getChildFile (".cache").getChildFile (platform::applicationName).getChildFile ("run") },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        const testing_support::ScopedEnvironment runtime ("XDG_RUNTIME_DIR", c.runtime);
        const testing_support::ScopedEnvironment cache ("XDG_CACHE_HOME", std::nullopt);
        const testing_support::ScopedEnvironment home ("HOME", c.home.value_or (std::getenv ("HOME")));

        // A temporary InstanceHandover only reports the path here; it claims nothing.
        const auto socket = platform::InstanceHandover ("Probe App").getSocketFile();
        ASSERT_EQ (socket.getParentDirectory(), c.socketFolder);
        // The path cannot be written into a sockaddr_un whole, yet the hand-overs below must still
        // work.
        ASSERT_GT (socket.getFullPathName().getNumBytesAsUTF8(), sizeof (sockaddr_un::sun_path));

        // "-" makes the probe take the default folder from the environment set above.
        Probe first (folder, {}, "-");
        ASSERT_TRUE (waitUntil ([&] { return ! first.lines().isEmpty(); }));
        ASSERT_EQ (first.lines(), juce::StringArray ("first"));
        EXPECT_TRUE (socket.exists()) << "the socket is in the user's folder";

        const juce::String redirect = "bxhub://oauth2?code=long&state=path";
        Probe second (folder, { redirect }, "-");
        ASSERT_TRUE (waitUntil ([&] { return second.finished(); }));
        EXPECT_EQ (second.lines(), juce::StringArray ("handed-over"));
        ASSERT_TRUE (waitUntil ([&] { return first.lines().contains (redirect); }));

        Probe quitter (folder, { "quit" }, "-");
        ASSERT_TRUE (waitUntil ([&] { return first.finished(); }));
        EXPECT_EQ (first.lines(), juce::StringArray ("first", redirect, "quit"));
        // Once the first instance has quit, its socket is gone.
        EXPECT_FALSE (socket.exists());
    }
}

TEST (PlatformHandover, RunningWithoutTheHandOverIsSaidInTheProgramsName)
{
    TemporaryFolder folder;

    // No runtime folder, and a cache folder that cannot be made.
    const auto notAFolder = folder / "file";
    ASSERT_TRUE (notAFolder.create());
    const testing_support::ScopedEnvironment runtime ("XDG_RUNTIME_DIR", std::nullopt);
    const testing_support::ScopedEnvironment cache ("XDG_CACHE_HOME",
                                                    notAFolder.getChildFile ("cache").getFullPathName().toStdString());

    const struct
    {
        const char* what;
        juce::String name;
        juce::File folder;
        const char* problem;
    } cases[] = {
        { "no private folder at all", "Probe App", juce::File(), "no private runtime folder" },
        { "a folder that is not there", "Probe App", folder / "missing", "cannot open" },
        { "a name no socket address holds", juce::String::repeatedString ("n", 120), folder.get(), "no socket address" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        platform::InstanceHandover handover (c.name, c.folder);

        // stderr is captured around claim alone, where the message is printed.
        testing::internal::CaptureStderr();
        EXPECT_EQ (handover.claim ({}), platform::InstanceHandover::Outcome::unavailable);
        const auto said = juce::String (testing::internal::GetCapturedStderr());

        EXPECT_TRUE (handover.getProblem().startsWith (c.problem)) << handover.getProblem();
        // The program name, a fixed phrase and the problem in parentheses, on one line.
        EXPECT_EQ (said, c.name + ": no hand-over between launches (" + handover.getProblem() + ")\n");
        EXPECT_FALSE (handover.takesHandOvers());
    }

    // A usable folder leaves the problem empty; takesHandOvers holds only until stop.
    platform::InstanceHandover working ("Probe App", folder.get());
    EXPECT_EQ (working.claim ({}), platform::InstanceHandover::Outcome::firstInstance);
    EXPECT_EQ (working.getProblem(), "");
    EXPECT_TRUE (working.takesHandOvers());
    working.stop();
    EXPECT_FALSE (working.takesHandOvers());
}

TEST (PlatformHandover, ALaunchFindsTheRunningInstanceInTheFallbackAfterTheRuntimeFolderBecameUsable)
{
    TemporaryFolder folder;
    const auto runtime = folder / "runtime";
    const auto fallback = (folder / "cache").getChildFile (platform::applicationName).getChildFile ("run");

    const struct
    {
        const char* what;
        // beforeFirst leaves the runtime folder missing or open to others; makeRuntimeUsable fixes
        // it while the first probe runs.
        std::function<void()> beforeFirst, makeRuntimeUsable;
    } cases[] = {
        { "the runtime folder appears", [&] { runtime.deleteRecursively(); },
          [&] { ASSERT_EQ (::mkdir (runtime.getFullPathName().toRawUTF8(), 0700), 0); } },
        { "the runtime folder is closed to others",
          [&]
          {
              runtime.deleteRecursively();
              // The mode given to mkdir is narrowed by the umask, so the chmod after it sets 0755
              // exactly.
              ASSERT_EQ (::mkdir (runtime.getFullPathName().toRawUTF8(), 0755), 0);
              ::chmod (runtime.getFullPathName().toRawUTF8(), 0755);
          },
          [&] { ASSERT_EQ (::chmod (runtime.getFullPathName().toRawUTF8(), 0700), 0); } },
    };

    const testing_support::ScopedEnvironment runtimeVariable ("XDG_RUNTIME_DIR", runtime.getFullPathName().toStdString());
    const testing_support::ScopedEnvironment cache ("XDG_CACHE_HOME", (folder / "cache").getFullPathName().toStdString());

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        c.beforeFirst();

        Probe first (folder, {}, "-");
        ASSERT_TRUE (waitUntil ([&] { return ! first.lines().isEmpty(); }));
        ASSERT_EQ (first.lines(), juce::StringArray ("first"));
        ASSERT_TRUE (fallback.getChildFile ("probe-app.sock").exists()) << "it listens in the fallback";

        c.makeRuntimeUsable();
        // The default folder is now the runtime one, yet the second launch must still find the
        // first probe in the fallback.
        ASSERT_EQ (platform::InstanceHandover::getDefaultFolder(), runtime);

        const juce::String redirect = "bxhub://oauth2?code=late&state=runtime";
        Probe second (folder, { redirect }, "-");
        ASSERT_TRUE (waitUntil ([&] { return second.finished(); }));
        EXPECT_EQ (second.lines(), juce::StringArray ("handed-over"));
        // The hand-over did not leave a socket in the runtime folder.
        EXPECT_FALSE (runtime.getChildFile ("probe-app.sock").exists());

        Probe quitter (folder, { "quit" }, "-");
        ASSERT_TRUE (waitUntil ([&] { return first.finished(); }));
        EXPECT_EQ (first.lines(), juce::StringArray ("first", redirect, "quit"));

        // With none running, the next one listens in the runtime folder.
        Probe next (folder, {}, "-");
        ASSERT_TRUE (waitUntil ([&] { return ! next.lines().isEmpty(); }));
        EXPECT_EQ (next.lines(), juce::StringArray ("first"));
        EXPECT_TRUE (runtime.getChildFile ("probe-app.sock").exists());

        Probe nextQuitter (folder, { "quit" }, "-");
        ASSERT_TRUE (waitUntil ([&] { return next.finished(); }));
        EXPECT_EQ (next.lines(), juce::StringArray ("first", "quit"));
    }
}

TEST (PlatformHandover, ALaunchWithoutAUsableRuntimeFolderFindsTheInstanceInTheUsualOne)
{
    TemporaryFolder folder;
    const auto usual = folder / "usual";
    const auto open = folder / "open";
    ASSERT_TRUE (usual.createDirectory());
    ASSERT_TRUE (open.createDirectory());
    ASSERT_EQ (::chmod (open.getFullPathName().toRawUTF8(), 0755), 0);
    // The link reaches the usual folder under a second name.
    ASSERT_TRUE (usual.createSymbolicLink (folder / "link", true));

    {
        // With the variable unset, the usual folder is /run/user/ followed by the uid.
        const testing_support::ScopedEnvironment unset ("QUILLON_USUAL_RUNTIME_DIR", std::nullopt);
        EXPECT_EQ (platform::getUsualRuntimeFolder(), juce::File ("/run/user/" + juce::String (::getuid())));
    }

    // From here on, the usual folder is one the test owns.
    const testing_support::ScopedEnvironment usualVariable ("QUILLON_USUAL_RUNTIME_DIR",
                                                            usual.getFullPathName().toStdString());
    const testing_support::ScopedEnvironment cache ("XDG_CACHE_HOME", (folder / "cache").getFullPathName().toStdString());

    const struct
    {
        const char* what;
        std::optional<std::string> runtime;
        mode_t usualMode;
        bool found;
    } cases[] = {
        { "no runtime folder named", std::nullopt, 0700, true },
        { "an empty name", "", 0700, true },
        { "a folder open to others", open.getFullPathName().toStdString(), 0700, true },
        { "a link to the usual folder", (folder / "link").getFullPathName().toStdString(), 0700, true },
        { "the usual folder open to others", std::nullopt, 0755, false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        // The usual folder's mode varies by case; at 0755 it is open to others.
        ASSERT_EQ (::chmod (usual.getFullPathName().toRawUTF8(), c.usualMode), 0);

        // Started by the desktop session, which names the usual folder; one
        // open to others is named to the probe, since no hub would listen there.
        std::optional<testing_support::ScopedEnvironment> session;
        session.emplace ("XDG_RUNTIME_DIR", usual.getFullPathName().toStdString());
        Probe first (folder, {}, c.found ? juce::String ("-") : usual.getFullPathName());
        ASSERT_TRUE (waitUntil ([&] { return ! first.lines().isEmpty(); }));
        ASSERT_EQ (first.lines(), juce::StringArray ("first"));
        ASSERT_TRUE (usual.getChildFile ("probe-app.sock").exists());
        // The session's variable is dropped before the launch, so the case's runtime setting
        // applies.
        session.reset();

        const testing_support::ScopedEnvironment runtime ("XDG_RUNTIME_DIR", c.runtime);
        const juce::String redirect = "bxhub://oauth2?code=usual&state=folder";
        Probe launch (folder, { redirect }, "-");

        // When found, the launch hands over to the first probe; otherwise it becomes a first
        // instance itself and is quit through the default folder.
        if (c.found)
        {
            ASSERT_TRUE (waitUntil ([&] { return launch.finished(); }));
            EXPECT_EQ (launch.lines(), juce::StringArray ("handed-over"));
            EXPECT_TRUE (waitUntil ([&] { return first.lines().contains (redirect); }));
        }
        else
        {
            ASSERT_TRUE (waitUntil ([&] { return ! launch.lines().isEmpty(); }));
            EXPECT_EQ (launch.lines(), juce::StringArray ("first"));
            Probe quitter (folder, { "quit" }, "-");
            EXPECT_TRUE (waitUntil ([&] { return launch.finished(); }));
        }

        // The first probe listens in the usual folder, so its quit is sent there by name.
        Probe quitter (folder, { "quit" }, usual.getFullPathName());
        ASSERT_TRUE (waitUntil ([&] { return first.finished(); }));
    }
}

TEST (PlatformHandover, AFolderReachedUnderTwoNamesIsLookedInOnce)
{
    TemporaryFolder folder;
    const auto cache = folder / "cache";
    const auto run = cache.getChildFile (platform::applicationName).getChildFile ("run");
    ASSERT_TRUE (run.createDirectory());
    ASSERT_EQ (::chmod (run.getFullPathName().toRawUTF8(), 0700), 0);
    // cache-link reaches the same cache folder under a second path.
    ASSERT_TRUE (cache.createSymbolicLink (folder / "cache-link", true));

    // The runtime folder is the fallback, which the cache variable names through a link.
    const testing_support::ScopedEnvironment runtime ("XDG_RUNTIME_DIR", run.getFullPathName().toStdString());
    const testing_support::ScopedEnvironment cacheVariable ("XDG_CACHE_HOME",
                                                            (folder / "cache-link").getFullPathName().toStdString());

    // The runtime folder and the fallback through the link are one folder, so the list holds it
    // once.
    EXPECT_EQ (platform::InstanceHandover::getDefaultFolders(), juce::Array<juce::File> (run));

    platform::InstanceHandover handover ("Probe App");
    // The claim must still succeed; the problem text is printed if it does not.
    EXPECT_EQ (handover.claim ({}), platform::InstanceHandover::Outcome::firstInstance) << handover.getProblem();
}

TEST (PlatformHandover, SomethingOtherThanALockInTheFallbackDoesNotHoldALaunchUp)
{
    TemporaryFolder folder;
    const auto runtime = folder / "runtime";
    const auto fallback = (folder / "cache").getChildFile (platform::applicationName).getChildFile ("run");
    ASSERT_EQ (::mkdir (runtime.getFullPathName().toRawUTF8(), 0700), 0);
    ASSERT_TRUE (fallback.createDirectory());
    ASSERT_EQ (::chmod (fallback.getFullPathName().toRawUTF8(), 0700), 0);
    // Opening a pipe for reading waits for a writer.
    ASSERT_EQ (::mkfifo (fallback.getChildFile ("probe-app.lock").getFullPathName().toRawUTF8(), 0600), 0);

    const testing_support::ScopedEnvironment runtimeVariable ("XDG_RUNTIME_DIR", runtime.getFullPathName().toStdString());
    const testing_support::ScopedEnvironment cache ("XDG_CACHE_HOME", (folder / "cache").getFullPathName().toStdString());

    // The launch must become first without waiting on the pipe that sits at the lock's path.
    Probe first (folder, {}, "-");
    ASSERT_TRUE (waitUntil ([&] { return ! first.lines().isEmpty(); }));
    EXPECT_EQ (first.lines(), juce::StringArray ("first"));

    Probe quitter (folder, { "quit" }, "-");
    EXPECT_TRUE (waitUntil ([&] { return first.finished(); }));
}

TEST (PlatformHandover, AHandOverTheRunningInstanceDoesNotAnswerIsNotTakenThenOrLater)
{
    TemporaryFolder folder;

    // Holds the place and never listens, as a hub stuck before its window does.
    platform::InstanceHandover stuck ("Probe App", folder.get());
    ASSERT_EQ (stuck.claim ({}), platform::InstanceHandover::Outcome::firstInstance);

    const juce::String redirect = "bxhub://oauth2?code=unanswered&state=s";
    Probe launch (folder, { redirect });
    // Up to 120 seconds, since the launch gives up only after its own wait for an answer.
    ASSERT_TRUE (waitUntil ([&] { return launch.finished(); }, 120000));
    EXPECT_EQ (launch.lines(), juce::StringArray ("not-taken"));
    EXPECT_EQ (launch.exitCode(), 1u);

    juce::CriticalSection lock;
    juce::StringArray received;
    // The callback may run on the listener's thread, so received is guarded by lock.
    stuck.listen (
        [&] (const juce::String& line)
        {
            const juce::ScopedLock guard (lock);
            received.add (line);
        });

    // Connections are taken in order: the one that gave up comes first.
    Probe later (folder, { "later" });
    ASSERT_TRUE (waitUntil ([&] { return later.finished(); }));
    EXPECT_EQ (later.lines(), juce::StringArray ("handed-over"));

    const juce::ScopedLock guard (lock);
    // Only "later": the redirect whose sender gave up is never delivered.
    EXPECT_EQ (received, juce::StringArray ("later"));
}

TEST (PlatformHandover, MalformedAndOversizedHandOversAreDroppedAndTheListenerLives)
{
    TemporaryFolder folder;
    platform::InstanceHandover running ("Probe App", folder.get());
    ASSERT_EQ (running.claim ({}), platform::InstanceHandover::Outcome::firstInstance);

    juce::CriticalSection lock;
    juce::StringArray received;
    running.listen (
        [&] (const juce::String& line)
        {
            const juce::ScopedLock guard (lock);
            received.add (line);
        });

    const auto socket = running.getSocketFile();
    // A length header far beyond any hand-over that would be accepted.
    const std::string oversized ("\x7f\xff\xff\xff", 4);
    // A header for 16 bytes, followed by only 5 before the write side closes.
    const std::string truncated = std::string ("\0\0\0\x10", 4) + "short";
    const std::string invalidUtf8 = std::string ("\0\0\0\x04", 4) + "\xff\xfe\xc0\x80";

    EXPECT_TRUE (sendRaw (socket, oversized));
    EXPECT_TRUE (sendRaw (socket, truncated));
    // Two bytes, fewer than a whole header.
    EXPECT_TRUE (sendRaw (socket, std::string ("\0\0", 2)));
    EXPECT_TRUE (sendRaw (socket, invalidUtf8));
    // 100000 bytes that form no proper frame.
    EXPECT_TRUE (sendRaw (socket, std::string (100000, 'x')));

    // After all of these, the listener must still take a real hand-over.
    platform::InstanceHandover later ("Probe App", folder.get());
    EXPECT_EQ (later.claim ("bxhub://oauth2?code=after"), platform::InstanceHandover::Outcome::handedOver);

    ASSERT_TRUE (waitUntil (
        [&]
        {
            const juce::ScopedLock guard (lock);
            return received.contains ("bxhub://oauth2?code=after");
        }));
    const juce::ScopedLock guard (lock);
    EXPECT_LE (received.size(), 2);   // at most the replaced invalid text, then the real one
}

TEST (PlatformHandover, AnotherUsersConnectionIsRefused)
{
    if (::getuid() != 0)
        GTEST_SKIP() << "needs root to act as another user";

    TemporaryFolder folder;
    // A folder everyone may enter, so only the peer check stands in the way.
    ::chmod (folder.get().getFullPathName().toRawUTF8(), 0777);

    platform::InstanceHandover running ("Probe App", folder.get());
    ASSERT_EQ (running.claim ({}), platform::InstanceHandover::Outcome::firstInstance);
    ::chmod (running.getSocketFile().getFullPathName().toRawUTF8(), 0777);

    std::atomic<int> received { 0 };
    running.listen ([&] (const juce::String&) { ++received; });

    // The child takes another uid and gid and sends a well-formed frame; its exit code says only
    // whether it connected and sent.
    const auto child = ::fork();

    if (child == 0)
    {
        // The gid goes first, since after the uid changes the process can no longer change its
        // gid.
        if (::setgid (65534) != 0 || ::setuid (65534) != 0)
            ::_exit (3);

        const std::string payload = "bxhub://oauth2?code=stolen";
        // A four-byte header with the payload's length in its last byte, which fits because the
        // payload is under 256 bytes.
        const std::string frame = std::string ("\0\0\0", 3) + (char) payload.size() + payload;
        ::_exit (sendRaw (running.getSocketFile(), frame) ? 0 : 4);
    }

    int status = 0;
    ::waitpid (child, &status, 0);
    ASSERT_TRUE (WIFEXITED (status));
    // Exit 0 means the bytes were sent; a refusal shows only in received.
    EXPECT_EQ (WEXITSTATUS (status), 0);

    platform::InstanceHandover owner ("Probe App", folder.get());
    EXPECT_EQ (owner.claim ("mine"), platform::InstanceHandover::Outcome::handedOver);
    // Exactly one: the owner's "mine", never the other user's payload.
    EXPECT_TRUE (waitUntil ([&] { return received == 1; }));
}
