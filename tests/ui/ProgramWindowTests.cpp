// The real program under the test run's X display (Xvfb in scripts/test).
#include "platform/ApplicationInfo.h"
#include "tests/support/ScopedChildProcess.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

using testing_support::ScopedEnvironment;
using testing_support::TemporaryFolder;
using testing_support::waitUntil;

namespace
{
    // The window title the probe output is matched against: the application name, a space, then
    // the version.
    const juce::String title = juce::String (platform::applicationName) + " " + platform::applicationVersion;

    // The probe's list command prints one line per window. A line is kept when everything after
    // its second space equals the title, which leaves the first two space-separated fields free to
    // vary.
    juce::StringArray windowsWithTitle()
    {
        juce::StringArray lines;
        lines.addLines (testing_support::runAndReadOutput (juce::StringArray (X11_PROBE, "list")));
        juce::StringArray matching;

        for (const auto& line : lines)
            if (line.fromFirstOccurrenceOf (" ", false, false).fromFirstOccurrenceOf (" ", false, false) == title)
                matching.add (line);

        return matching;
    }

    // Asks the probe to close the titled window. The probe's own exit is not checked; the caller
    // waits for the hub to exit instead.
    void closeWindow()
    {
        testing_support::ScopedChildProcess probe;
        ASSERT_TRUE (probe.start (juce::StringArray (X11_PROBE, "close", title)));
        probe.waitForExit (10000);
    }

    // Every program run gets its own home and runtime folder, so it can
    // neither meet a hub the developer is running nor leave files behind.
    struct ProgramEnvironment
    {
        // The runtime folder is limited to its owner with mode 0700, as the XDG runtime directory
        // rules require.
        ProgramEnvironment()
        {
            ::chmod (runtime.get().getFullPathName().toRawUTF8(), 0700);
        }

        // Members are built in this order, so the folders exist before the variables point at
        // them, and the variables are restored before the folders are deleted.
        TemporaryFolder home, runtime;
        ScopedEnvironment homeVariable { "HOME", home.get().getFullPathName().toStdString() };
        ScopedEnvironment runtimeVariable { "XDG_RUNTIME_DIR", runtime.get().getFullPathName().toStdString() };
        ScopedEnvironment network { "QUILLON_NETWORK", "down" };
    };
}

TEST (UiProgramWindow, ShowsOneTitledWindowHandsLaterLaunchesOverAndQuitsCleanly)
{
    // The display is checked first, so a missing display fails at once with a clear message
    // instead of after a 30-second wait.
    ASSERT_NE (juce::SystemStats::getEnvironmentVariable ("DISPLAY", {}), juce::String()) << "run under Xvfb";
    ProgramEnvironment environment;

    testing_support::ScopedChildProcess hub;
    ASSERT_TRUE (hub.start (juce::StringArray (HUB_PROGRAM)));
    ASSERT_TRUE (waitUntil ([] { return windowsWithTitle().size() == 1; }, 30000));
    EXPECT_EQ (windowsWithTitle()[0], "400 712 " + title);

    // The value standing for the browser-emulation registry entry.
    EXPECT_TRUE (waitUntil (
        [&]
        {
            return environment.home.get()
                .getChildFile (".config")
                .getChildFile (platform::applicationName)
                .getChildFile ("registry.xml")
                .existsAsFile();
        }));

    // A later launch with a redirect address, or with any other argument, must exit with code 0
    // within 30 seconds and leave exactly one titled window.
    for (const auto* commandLine : { "bxhub://oauth2?code=abc", "something else" })
    {
        testing_support::ScopedChildProcess later;
        ASSERT_TRUE (later.start (juce::StringArray (HUB_PROGRAM, commandLine)));
        ASSERT_TRUE (later.waitForExit (30000)) << commandLine;
        EXPECT_EQ (later.getExitCode(), 0u);
        EXPECT_EQ (windowsWithTitle().size(), 1) << commandLine;
    }

    EXPECT_TRUE (hub.isRunning());
    closeWindow();
    ASSERT_TRUE (hub.waitForExit (30000));
    EXPECT_EQ (hub.getExitCode(), 0u);
    // After a clean exit, no window with the title remains.
    EXPECT_TRUE (windowsWithTitle().isEmpty());
}

// A first launch that carries a redirect, under a Japanese locale, still opens one window with the
// same title.
TEST (UiProgramWindow, FirstLaunchWithARedirectStartsAsUsualInJapaneseToo)
{
    ProgramEnvironment environment;
    const ScopedEnvironment lang ("LANG", "ja_JP.UTF-8");

    testing_support::ScopedChildProcess hub;
    ASSERT_TRUE (hub.start (juce::StringArray (HUB_PROGRAM, "bxhub://oauth2?code=abc")));
    ASSERT_TRUE (waitUntil ([] { return windowsWithTitle().size() == 1; }, 30000));
    EXPECT_EQ (windowsWithTitle()[0], "400 712 " + title);

    closeWindow();
    ASSERT_TRUE (hub.waitForExit (30000));
    EXPECT_EQ (hub.getExitCode(), 0u);
}
