// The hub on an X server of its own that no client has prepared: no window
// manager, and no -noreset, so the server forgets every atom whenever its
// last client leaves. A window manager's close request must still end it.
#include "platform/ApplicationInfo.h"
#include "tests/support/ScopedChildProcess.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

using namespace testing_support;

namespace
{
    // Xvfb on a display number it picks itself (-displayfd), ended with
    // SIGTERM so it removes its lock and socket.
    class PrivateXServer final
    {
    public:
        PrivateXServer()
        {
            int out[2];

            if (::pipe2 (out, O_CLOEXEC) != 0)
                return;

            posix_spawn_file_actions_t actions;
            posix_spawn_file_actions_init (&actions);
            posix_spawn_file_actions_adddup2 (&actions, out[1], 1);

            const char* arguments[] = { "Xvfb", "-displayfd", "1", "-screen", "0", "1280x1024x24", "-nolisten", "tcp",
                                        nullptr };

            if (posix_spawnp (&pid, "Xvfb", &actions, nullptr, const_cast<char* const*> (arguments), environ) != 0)
                pid = -1;

            posix_spawn_file_actions_destroy (&actions);
            ::close (out[1]);

            // It writes its number once it takes connections.
            std::string number;
            pollfd ready { out[0], POLLIN, 0 };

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

    const juce::String title = juce::String (platform::applicationName) + " " + platform::applicationVersion;
}

TEST (EndToEndOnABareXServer, TheWindowClosesWhenAsked)
{
    PrivateXServer server;
    ASSERT_NE (server.getDisplay(), juce::String()) << "no Xvfb";

    const ScopedEnvironment display ("DISPLAY", server.getDisplay().toStdString());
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
    ASSERT_TRUE (waitUntil ([] { return runAndReadOutput ({ X11_PROBE, "list" }).contains (" " + title); }, 30000));

    runAndReadOutput ({ X11_PROBE, "close", title });
    ASSERT_TRUE (hub.waitForExit (30000)) << "the close request was ignored";
    EXPECT_EQ (hub.getExitCode(), 0u);
}
