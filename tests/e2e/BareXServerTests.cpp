// The hub on an X server of its own that no client has prepared: no window
// manager, and no -noreset, so the server forgets every atom whenever its
// last client leaves. A window manager's close request must still end it.
// And the hub with no X server at all or one that never answers, a launch the
// running hub does not answer, and what the start page says about sign-ins
// that cannot come back to it.
#include "platform/ApplicationInfo.h"
#include "platform/InstanceHandover.h"
#include "tests/e2e/HubWindow.h"
#include "tests/support/ScopedChildProcess.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstddef>
#include <cstring>
#include <optional>
#include <string>
#include <utility>
#include <vector>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

// posix_spawn gets the process environment from environ, so each child sees the variables the
// ScopedEnvironment objects have set.
extern char** environ;

using namespace testing_support;

namespace
{
    // Xvfb on a display number it picks itself (-displayfd), ended with
    // SIGTERM so it removes its lock and socket.
    class PrivateXServer final
    {
    public:
        // Spawns Xvfb with its stdout on a pipe and reads the display number it writes there; on
        // any failure display stays empty, which the test checks before using it.
        PrivateXServer()
        {
            int out[2];

            // With O_CLOEXEC neither end leaks into Xvfb; dup2 onto fd 1 gives it a descriptor
            // without that flag.
            if (::pipe2 (out, O_CLOEXEC) != 0)
                return;

            posix_spawn_file_actions_t actions;
            posix_spawn_file_actions_init (&actions);
            // "-displayfd 1" makes Xvfb write its number to fd 1, which is now the pipe's write
            // end.
            posix_spawn_file_actions_adddup2 (&actions, out[1], 1);

            const char* arguments[] = { "Xvfb", "-displayfd", "1", "-screen", "0", "1280x1024x24", "-nolisten", "tcp",
                                        nullptr };

            // posix_spawnp looks for Xvfb on PATH; if it fails, pid is set to -1, so the read loop
            // and the destructor do nothing.
            if (posix_spawnp (&pid, "Xvfb", &actions, nullptr, const_cast<char* const*> (arguments), environ) != 0)
                pid = -1;

            posix_spawn_file_actions_destroy (&actions);
            ::close (out[1]);

            // It writes its number once it takes connections.
            std::string number;
            pollfd ready { out[0], POLLIN, 0 };

            // Each poll waits up to 30 s for the next byte. The loop stops at a newline, at end of
            // file, on an error or on a timeout, so "57\n" gives ":57".
            while (pid > 0 && ::poll (&ready, 1, 30000) == 1)
            {
                char c = 0;

                if (::read (out[0], &c, 1) != 1 || c == '\n')
                    break;

                number += c;
            }

            ::close (out[0]);

            if (! number.empty())
                display = ":" + juce::String (number);
        }

        ~PrivateXServer()
        {
            // waitpid after SIGTERM reaps the server, so the next test cannot find it still
            // holding its display.
            if (pid > 0)
            {
                ::kill (pid, SIGTERM);
                ::waitpid (pid, nullptr, 0);
            }
        }

        juce::String getDisplay() const { return display; }

    private:
        pid_t pid = -1;
        juce::String display;

        JUCE_DECLARE_NON_COPYABLE (PrivateXServer)
    };

    // An X server that takes connections on a display number of its own and
    // never answers, as a stopped server or a stale forwarded display does:
    // the system completes each connection in its queue, and nothing reads it.
    // Both the abstract name Xlib tries first and the file are taken.
    class SilentXServer final
    {
    public:
        // Walks display numbers, skipping any that has a socket file or a lock file, and takes a
        // number only when both the abstract and the file socket bind and listen. If no number in
        // the range works, display stays empty.
        SilentXServer()
        {
            // Made as X servers make it, where none has run yet.
            if (::mkdir ("/tmp/.X11-unix", 01777) == 0)
                ::chmod ("/tmp/.X11-unix", 01777);

            for (int number = 4100; number < 4200 && display.isEmpty(); ++number)
            {
                const auto path = "/tmp/.X11-unix/X" + std::to_string (number);

                if (juce::File (path).exists() || juce::File ("/tmp/.X" + std::to_string (number) + "-lock").exists())
                    continue;

                // The file socket is tried only once the abstract name is free, so a number held
                // by another process's abstract socket is passed over.
                abstractSocket = listenOn ("@" + path);
                fileSocket = abstractSocket >= 0 ? listenOn (path) : -1;

                if (fileSocket >= 0)
                {
                    file = path;
                    display = ":" + juce::String (number);
                    break;
                }

                // Releases a half-taken number (abstract bound, file not) before trying the next
                // one.
                closeAll();
            }
        }

        ~SilentXServer()
        {
            closeAll();

            // A socket file stays on disk after its descriptor closes, so it is removed here; an
            // abstract socket goes away when its descriptor is closed.
            if (! file.empty())
                ::unlink (file.c_str());
        }

        juce::String getDisplay() const { return display; }

    private:
        // A leading '@' names an abstract socket.
        static int listenOn (const std::string& name)
        {
            sockaddr_un address {};
            address.sun_family = AF_UNIX;
            // The copy leaves out the terminating NUL, which the zero-initialised address makes up
            // for a file path.
            std::memcpy (address.sun_path, name.data(), name.size());

            // A NUL as the first byte puts the name in the abstract namespace.
            if (name[0] == '@')
                address.sun_path[0] = 0;

            // The length covers exactly the name's bytes; abstract names count every byte, so
            // "@/tmp/.X11-unix/X4100" binds 21 bytes, counting the leading NUL.
            const auto size = (socklen_t) (offsetof (sockaddr_un, sun_path) + name.size());
            const int fd = ::socket (AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);

            // The backlog sets how many connections can wait unaccepted; nothing in this class
            // ever calls accept.
            if (fd >= 0 && ::bind (fd, reinterpret_cast<const sockaddr*> (&address), size) == 0 && ::listen (fd, 64) == 0)
                return fd;

            if (fd >= 0)
                ::close (fd);

            return -1;
        }

        void closeAll()
        {
            // std::exchange puts -1 in the field before the close, so a later call, such as the
            // destructor's after a failed scan, closes nothing twice.
            for (auto* fd : { &abstractSocket, &fileSocket })
                if (*fd >= 0)
                    ::close (std::exchange (*fd, -1));
        }

        int abstractSocket = -1, fileSocket = -1;
        std::string file;
        juce::String display;

        JUCE_DECLARE_NON_COPYABLE (SilentXServer)
    };

    // The window title the hub uses, which the X11 probe matches to list and close the window.
    const juce::String title = juce::String (platform::applicationName) + " " + platform::applicationVersion;

    // How a program ended, and what it wrote on stderr.
    struct Ending
    {
        // Stays -1 when the pipe or the spawn fails, because waitpid then never fills it.
        int status = -1;
        std::string errors;
    };

    // Runs the program to its end with the test's environment. One that has
    // not ended after two minutes hangs: it is killed, and says so.
    Ending runToEnd (std::vector<std::string> arguments)
    {
        Ending ending;
        int errors[2];

        if (::pipe2 (errors, O_CLOEXEC) != 0)
            return ending;

        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init (&actions);
        // Only stderr goes to the pipe; stdout is inherited from the test.
        posix_spawn_file_actions_adddup2 (&actions, errors[1], 2);

        std::vector<char*> argv;

        for (auto& argument : arguments)
            argv.push_back (argument.data());

        argv.push_back (nullptr);
        pid_t pid = -1;
        // posix_spawn does not search PATH, so arguments[0] must be a path, as HUB_PROGRAM is.
        const auto spawned = posix_spawn (&pid, argv[0], &actions, nullptr, argv.data(), environ) == 0;

        posix_spawn_file_actions_destroy (&actions);
        ::close (errors[1]);

        // The two-minute deadline counts from the spawn, on the millisecond counter.
        const auto giveUpAt = juce::Time::getMillisecondCounter() + 120000;
        auto killed = false;
        char buffer[512];

        while (spawned)
        {
            pollfd readable { errors[0], POLLIN, 0 };

            // poll wakes every second, so the deadline is checked even while the child writes
            // nothing. After the kill the loop keeps reading until the pipe reaches end of file.
            if (const auto ready = ::poll (&readable, 1, 1000); ready <= 0)
            {
                if (! killed && juce::Time::getMillisecondCounter() > giveUpAt)
                {
                    killed = true;
                    ::kill (pid, SIGKILL);
                    ending.errors += "[killed: it did not end]";
                }

                continue;
            }

            // A read of 0 means every writer has closed stderr; EINTR retries, and any other error
            // stops the loop.
            const auto got = ::read (errors[0], buffer, sizeof (buffer));

            if (got > 0)
                ending.errors.append (buffer, (size_t) got);
            else if (got == 0 || errno != EINTR)
                break;
        }

        ::close (errors[0]);

        // The exit status is collected only after the pipe is drained; a program that was killed
        // shows up as a signal in WIFEXITED's test.
        if (spawned)
            ::waitpid (pid, &ending.status, 0);

        return ending;
    }

    // A display number that no server has taken on this machine.
    juce::String unusedDisplay()
    {
        // Counts up from 4000 and returns the first number with neither a socket file nor a lock
        // file; nothing is listening there.
        for (int number = 4000;; ++number)
            if (! juce::File ("/tmp/.X11-unix/X" + juce::String (number)).exists()
                && ! juce::File ("/tmp/.X" + juce::String (number) + "-lock").exists())
                return ":" + juce::String (number);
    }
}

TEST (EndToEndWithoutAnXServer, TheHubSaysWhichDisplayFailedAndLeavesNoSocket)
{
    const auto nobody = unusedDisplay();
    const SilentXServer silent;
    ASSERT_NE (silent.getDisplay(), juce::String()) << "no display number to take";

    const struct
    {
        const char* what;
        std::optional<std::string> display;
        juce::String said;
    } cases[] = {
        { "unset", std::nullopt, "DISPLAY is not set" },
        { "empty", "", "DISPLAY is not set" },
        { "nothing listens", nobody.toStdString(), "\"" + nobody + "\"" },
        { "not a display name", "no display here", "\"no display here\"" },
        { "a server that never answers", silent.getDisplay().toStdString(), "\"" + silent.getDisplay() + "\"" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        // Each case gets a fresh home and runtime folder; the runtime folder is set to 0700, the
        // mode the XDG base directory spec requires of XDG_RUNTIME_DIR.
        TemporaryFolder home, runtime;
        ::chmod (runtime.get().getFullPathName().toRawUTF8(), 0700);
        const ScopedEnvironment homeVariable ("HOME", home.get().getFullPathName().toStdString());
        const ScopedEnvironment runtimeVariable ("XDG_RUNTIME_DIR", runtime.get().getFullPathName().toStdString());
        const ScopedEnvironment network ("QUILLON_NETWORK", "down");
        // std::nullopt removes DISPLAY and "" sets it empty; the cases expect the same message for
        // both.
        const ScopedEnvironment display ("DISPLAY", c.display);

        const auto ending = runToEnd ({ HUB_PROGRAM });
        const auto errors = juce::String::fromUTF8 (ending.errors.data(), (int) ending.errors.size());

        ASSERT_TRUE (WIFEXITED (ending.status)) << "ended by signal " << WTERMSIG (ending.status);
        EXPECT_EQ (WEXITSTATUS (ending.status), 1);
        EXPECT_TRUE (errors.contains (juce::String (platform::applicationName) + ": cannot open"))
            << errors;
        EXPECT_TRUE (errors.contains (c.said)) << errors;
        // Searches the runtime folder recursively: the failed launch must leave no .sock file
        // anywhere in it.
        EXPECT_EQ (runtime.get().findChildFiles (juce::File::findFilesAndDirectories, true, "*.sock").size(), 0);
    }
}

TEST (EndToEndAtLaunch, ALaunchTheRunningHubDoesNotAnswerSaysSoAndFails)
{
    TemporaryFolder home, runtime;
    ::chmod (runtime.get().getFullPathName().toRawUTF8(), 0700);
    const ScopedEnvironment homeVariable ("HOME", home.get().getFullPathName().toStdString());
    const ScopedEnvironment runtimeVariable ("XDG_RUNTIME_DIR", runtime.get().getFullPathName().toStdString());
    const ScopedEnvironment network ("QUILLON_NETWORK", "down");

    // A hub stuck before its window holds the hand-over and never answers.
    platform::InstanceHandover stuck (platform::applicationName);
    // This process claims the hand-over first with an empty command line and never answers it, so
    // every launch in the cases finds a first instance that takes nothing.
    ASSERT_EQ (stuck.claim ({}), platform::InstanceHandover::Outcome::firstInstance);

    const struct
    {
        const char* what;
        std::vector<std::string> arguments;
    } cases[] = {
        { "a plain launch", { HUB_PROGRAM } },
        { "a sign-in redirect", { HUB_PROGRAM, "bxhub://oauth2?code=abc&state=s" } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        const auto ending = runToEnd (c.arguments);
        const auto errors = juce::String::fromUTF8 (ending.errors.data(), (int) ending.errors.size());

        ASSERT_TRUE (WIFEXITED (ending.status)) << "ended by signal " << WTERMSIG (ending.status);
        // Both a plain launch and a sign-in redirect must fail with status 1 and the same message.
        EXPECT_EQ (WEXITSTATUS (ending.status), 1);
        EXPECT_TRUE (errors.contains (juce::String (platform::applicationName)
                                      + ": the running instance did not take this launch's command line"))
            << errors;
    }
}

TEST (EndToEndOnABareXServer, TheWindowClosesWhenAsked)
{
    PrivateXServer server;
    ASSERT_NE (server.getDisplay(), juce::String()) << "no Xvfb";

    const ScopedEnvironment display ("DISPLAY", server.getDisplay().toStdString());
    // Checked before the hub connects: "0" means the fresh server has no such atom yet, so the hub
    // has to intern both atoms itself.
    const auto hasAtom = [] (const char* name) { return runAndReadOutput ({ X11_PROBE, "has-atom", name }).trim(); };
    ASSERT_EQ (hasAtom ("WM_PROTOCOLS"), "0") << "the server knows the atom already";
    ASSERT_EQ (hasAtom ("WM_DELETE_WINDOW"), "0") << "the server knows the atom already";

    TemporaryFolder home, runtime;
    ::chmod (runtime.get().getFullPathName().toRawUTF8(), 0700);
    const ScopedEnvironment homeVariable ("HOME", home.get().getFullPathName().toStdString());
    const ScopedEnvironment runtimeVariable ("XDG_RUNTIME_DIR", runtime.get().getFullPathName().toStdString());
    const ScopedEnvironment network ("QUILLON_NETWORK", "down");

    ScopedChildProcess hub;
    ASSERT_TRUE (hub.start ({ HUB_PROGRAM }));
    // Polls the probe's window list until a line contains a space followed by the title, which
    // means the hub's window has been mapped.
    ASSERT_TRUE (waitUntil ([] { return runAndReadOutput ({ X11_PROBE, "list" }).contains (" " + title); }, 30000));

    runAndReadOutput ({ X11_PROBE, "close", title });
    ASSERT_TRUE (hub.waitForExit (30000)) << "the close request was ignored";
    // A window closed on request must exit with status 0, not by a signal.
    EXPECT_EQ (hub.getExitCode(), 0u);
}

namespace
{
    // The login button's fill, whether the pointer is over it or not.
    bool showsLoginButton (const juce::Image& page)
    {
        // A single pixel inside the button; the limits are loose enough to match its red both
        // plain and under the pointer.
        const auto c = page.getPixelAt (30, 386);
        return c.getRed() > 150 && c.getGreen() < 110 && c.getBlue() < 130;
    }

    // Light grey letters on the status text's first line, above where the
    // sign-up link sits when there is no status text.
    bool showsStatusText (const juce::Image& page)
    {
        auto letters = 0;

        // Counts light, nearly grey pixels in a band 18 rows by 360 columns; more than 40 of them
        // are taken as text.
        for (int y = 428; y < 446; ++y)
            for (int x = 20; x < 380; ++x)
                if (const auto c = page.getPixelAt (x, y); c.getBrightness() > 0.55f && c.getSaturation() < 0.15f)
                    ++letters;

        return letters > 40;
    }
}

TEST (EndToEndAtLaunch, ASignInThatCannotComeBackIsSaidOnTheStartPage)
{
    ASSERT_NE (juce::SystemStats::getEnvironmentVariable ("DISPLAY", {}), juce::String()) << "run under Xvfb";
    // Moves the pointer to the corner before any hub window appears.
    runAndReadOutput ({ "xdotool", "mousemove", "0", "0" });
    const RefusingPort services;
    const auto screenshots = juce::File (SCREENSHOT_DIR);

    const struct
    {
        const char* what;
        juce::StringArray arguments;
        bool handOvers, clickLogin, says;
    } cases[] = {
        { "a plain launch", {}, true, false, false },
        { "a redirect that no running hub took", { "bxhub://oauth2?code=abc&state=s" }, true, false, true },
        { "no hand-over, login clicked", {}, false, true, true },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        TemporaryFolder home, runtime;
        ::chmod (runtime.get().getFullPathName().toRawUTF8(), 0700);
        const auto notAFolder = home.get().getChildFile ("not-a-folder");
        ASSERT_TRUE (notAFolder.create());

        const ScopedEnvironment homeVariable ("HOME", home.get().getFullPathName().toStdString());
        // When c.handOvers is false, XDG_RUNTIME_DIR is unset and XDG_CACHE_HOME names a regular
        // file, so the hub has neither folder for a hand-over.
        const ScopedEnvironment runtimeVariable (
            "XDG_RUNTIME_DIR", c.handOvers ? std::optional (runtime.get().getFullPathName().toStdString()) : std::nullopt);
        // Where the fallback folder cannot be made.
        const ScopedEnvironment cache (
            "XDG_CACHE_HOME", c.handOvers ? std::nullopt : std::optional (notAFolder.getFullPathName().toStdString()));
        const ScopedEnvironment network ("QUILLON_NETWORK", "up");
        const ScopedEnvironment account ("QUILLON_ACCOUNT_ROOT", services.getRootUrl());
        const ScopedEnvironment updates ("QUILLON_UPDATE_ROOT", services.getRootUrl());
        const ScopedEnvironment language ("LANG", "C");

        auto arguments = c.arguments;
        // The program path goes first, as argv[0], ahead of the case's own arguments.
        arguments.insert (0, HUB_PROGRAM);
        ScopedChildProcess hub;
        ASSERT_TRUE (hub.start (arguments));
        const auto window = HubWindow::find (title);
        ASSERT_TRUE (window.has_value());

        // The picture's name comes from the case: "no hand-over, login clicked" becomes
        // "launch-no-hand-over-login-clicked.png".
        const auto picture =
            screenshots.getChildFile ("launch-" + juce::String (c.what).replace (" ", "-").removeCharacters (",") + ".png");
        // The status checks below only mean something once the start page shows its login button.
        ASSERT_TRUE (waitForPicture (*window, showsLoginButton, picture)) << "no login button";

        if (c.clickLogin)
            window->click (200, 386);

        // When text is expected the test waits for it; otherwise a single capture, taken after the
        // button shows, must have none.
        if (c.says)
            EXPECT_TRUE (waitForPicture (*window, showsStatusText, picture));
        else
            EXPECT_FALSE (showsStatusText (window->capture (picture)));

        // Each case closes its hub, so the next case starts a new one with its own home and
        // runtime folder.
        runAndReadOutput ({ X11_PROBE, "close", title });
        EXPECT_TRUE (hub.waitForExit (30000));
    }
}
