// The real program under the test's X display, used through its window as a
// person would (xdotool clicks and keys, ImageMagick pictures), against the
// stand-in account and update services on loopback. What it opens goes to a
// stand-in for xdg-open that records it and follows the sign-in page to its
// redirect, which the desktop would hand to a second launch of the hub; the
// Windows programs it starts go to a stand-in for wine that records them, so
// the test runs alike with and without wine on the machine.
// Pictures of every stage are kept in the build folder.
#include "platform/ApplicationInfo.h"
#include "platform/SystemFolders.h"
#include "services/standin/StandInServices.h"
#include "tests/catalogue/PeFixtures.h"
#include "tests/e2e/HubWindow.h"
#include "tests/support/ScopedChildProcess.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <optional>

using namespace testing_support;

namespace
{
    const juce::String windowTitle = juce::String (platform::applicationName) + " " + platform::applicationVersion;

    bool near (juce::Colour a, juce::Colour b, int tolerance = 12)
    {
        return std::abs (a.getRed() - b.getRed()) <= tolerance && std::abs (a.getGreen() - b.getGreen()) <= tolerance
               && std::abs (a.getBlue() - b.getBlue()) <= tolerance;
    }

    const juce::Colour pageGrey (0xff282828);
    const juce::Colour amber (0xfff9c032);

    // What each page shows at a few points.
    // The accent red of a button, also as drawn under the pointer.
    bool isButtonRed (juce::Colour c)
    {
        return c.getRed() > 150 && c.getGreen() < 110 && c.getBlue() < 130;
    }

    bool showsStartPageWithLogin (const juce::Image& p)
    {
        return ! near (p.getPixelAt (5, 5), pageGrey) && isButtonRed (p.getPixelAt (200, 386));
    }

    bool showsProductList (const juce::Image& p)
    {
        // The page's grey header, and the first row's plate beside its margin.
        return near (p.getPixelAt (5, 5), pageGrey, 2) && near (p.getPixelAt (3, 120), pageGrey, 2)
               && ! near (p.getPixelAt (10, 120), pageGrey, 2);
    }

    bool showsSelfUpdatePage (const juce::Image& p)
    {
        return near (p.getPixelAt (5, 5), pageGrey, 2) && isButtonRed (p.getPixelAt (200, 200));
    }

    bool showsNoConnectionPage (const juce::Image& p)
    {
        // Both edges: the page has finished sliding in.
        return near (p.getPixelAt (2, 300), amber, 2) && near (p.getPixelAt (397, 300), amber, 2);
    }

    // A launch log line of the stand-in wine, for a file whose path ends so.
    bool startedByWine (const juce::String& line, const juce::String& ending)
    {
        return line.startsWith ("wine\t") && line.endsWith (ending);
    }

    // Rows of the list: 80 pixels from y 90, the action button and the menu
    // button at their places in the row.
    juce::Point<int> actionButtonOfRow (int row)
    {
        return { 346, 90 + 80 * row + 40 };
    }
    juce::Point<int> menuButtonOfRow (int row)
    {
        return { 376, 90 + 80 * row + 40 };
    }
}

class EndToEnd : public ::testing::Test
{
protected:
    EndToEnd()
    {
        started = services.start();
        ::chmod (runtime.get().getFullPathName().toRawUTF8(), 0700);
    }

    void SetUp() override
    {
        ASSERT_TRUE (started);
        ASSERT_NE (juce::SystemStats::getEnvironmentVariable ("DISPLAY", {}), juce::String()) << "run under Xvfb";

        // Away from where the window's controls will be, so that none starts
        // out highlighted under the pointer.
        runAndReadOutput ({ "xdotool", "mousemove", "0", "0" });
    }

    // Starts the hub with a home of its own; the environment goes to the
    // second launch the sign-in starts as well.
    void startHub (const char* network = "up", const char* language = "C")
    {
        environment.clear();
        const auto set = [this] (const char* name, const juce::String& value)
        {
            environment.push_back (std::make_unique<ScopedEnvironment> (name, value.toStdString()));
        };

        set ("HOME", home.get().getFullPathName());
        set ("XDG_RUNTIME_DIR", runtime.get().getFullPathName());
        set ("WINEPREFIX", wine());
        set ("QUILLON_ACCOUNT_ROOT", server.getRootUrl());
        set ("QUILLON_UPDATE_ROOT", server.getRootUrl());
        set ("QUILLON_NETWORK", network);
        set ("LANG", language);
        set ("QUILLON_LAUNCH_LOG", launchLog.getFullPathName());
        set ("QUILLON_HUB_PROGRAM", HUB_PROGRAM);
        set ("PATH", juce::String (STANDIN_WINE_DIR) + ":" + STANDIN_BROWSER_DIR + ":"
                         + juce::SystemStats::getEnvironmentVariable ("PATH", {}));

        ASSERT_TRUE (hub.start ({ HUB_PROGRAM }));
        window = HubWindow::find (windowTitle);
        ASSERT_TRUE (window.has_value()) << "no window";
    }

    bool waitFor (bool (*shows) (const juce::Image&), const juce::String& stage, int timeoutMs = 30000)
    {
        return waitForPicture (*window, shows, screenshots().getChildFile ("e2e-" + stage + ".png"), timeoutMs);
    }

    void click (juce::Point<int> point) { window->click (point.x, point.y); }

    juce::StringArray launches() const
    {
        juce::StringArray lines;
        lines.addLines (launchLog.loadFileAsString());
        lines.removeEmptyStrings();
        return lines;
    }

    bool waitForLaunch (const std::function<bool (const juce::String&)>& matches)
    {
        return waitUntil (
            [&]
            {
                for (const auto& line : launches())
                    if (matches (line))
                        return true;
                return false;
            },
            30000);
    }

    int countRequests (const std::string& path) const
    {
        auto count = 0;

        for (const auto& request : server.getRequests())
            if (request.path == path)
                ++count;

        return count;
    }

    void quitHub()
    {
        runAndReadOutput ({ X11_PROBE, "close", windowTitle });
        EXPECT_TRUE (hub.waitForExit (30000));
        EXPECT_EQ (hub.getExitCode(), 0u);
    }

    juce::String wine() const { return home.get().getChildFile (".wine").getFullPathName(); }

    // An installation of the item with its uninstaller, as its setup leaves it.
    void installWithUninstaller (const juce::String& folder)
    {
        const auto uninstaller = juce::File (wine())
                                     .getChildFile ("drive_c/Program Files/VELM")
                                     .getChildFile (folder)
                                     .getChildFile ("unins000.exe");
        ASSERT_TRUE (uninstaller.getParentDirectory().createDirectory());
        ASSERT_TRUE (PeFixtures::get().versioned.copyFileTo (uninstaller));
    }

    static juce::File screenshots() { return juce::File (SCREENSHOT_DIR); }

    TemporaryFolder home, runtime;
    const juce::File launchLog = home.get().getChildFile ("launches.log");

    standin::StandInServices services;
    standin::UpdateStandIn& updates = services.updates;
    standin::HttpServer& server = services.server;
    bool started = false;

    std::vector<std::unique_ptr<ScopedEnvironment>> environment;
    ScopedChildProcess hub;   // after the environment: killed first when a test fails
    std::optional<HubWindow> window;
};

TEST_F (EndToEnd, WithoutANetworkTheNoConnectionPageSlidesIn)
{
    startHub ("down");
    EXPECT_TRUE (waitFor (showsNoConnectionPage, "no-connection"));
    EXPECT_EQ (countRequests ("/api/user"), 0) << "no pass without the network";
    quitHub();
}

TEST_F (EndToEnd, SignInDownloadUpdateUninstallRefreshAndSignOut)
{
    // RavoLent is installed with its uninstaller, as 5.6.7.8; the feed
    // offers it older, so it shows as installed.
    installWithUninstaller ("RavoLent");
    updates.setFileDelay (1500);

    startHub();
    ASSERT_TRUE (waitFor (showsStartPageWithLogin, "1-start")) << "signed out: the sign-in is offered";

    // The browser's sign-in comes back as a second launch with the code.
    click ({ 200, 386 });
    ASSERT_TRUE (waitFor (showsProductList, "2-list"));
    ASSERT_TRUE (waitForLaunch ([&] (auto& l)
                                { return l.startsWith (juce::String (server.getRootUrl()) + "oauth/authorize?"); }));

    // Row 1 is QUORIN (the owned items come first, by item id): its
    // installer is an archive whose program is started once it is unpacked.
    click (actionButtonOfRow (1));
    waitFor ([] (const juce::Image&) { return true; }, "3-downloading", 0);
    ASSERT_TRUE (
        waitForLaunch ([] (auto& l) { return l.contains ("com.velm.qjv") && startedByWine (l, "QUORIN_Setup.exe"); }));

    // "Download all updates" from the list's menu fetches what is left.
    ASSERT_TRUE (window->chooseFromMenu (370, 65, { "Down", "Return" }));
    ASSERT_TRUE (waitForLaunch ([] (auto& l) { return startedByWine (l, "Tarquel_Setup.exe"); }));
    ASSERT_TRUE (waitForLaunch ([] (auto& l) { return startedByWine (l, "Quorin_Extreme_Setup.exe"); }));
    waitFor (showsProductList, "4-downloaded");

    // "Uninstall" from RavoLent's row menu (row 3) starts its uninstaller.
    ASSERT_TRUE (window->chooseFromMenu (menuButtonOfRow (3).x, menuButtonOfRow (3).y, { "Down", "Return" }));
    ASSERT_TRUE (waitForLaunch ([] (auto& l) { return startedByWine (l, "VELM/RavoLent/unins000.exe"); }));

    // "Refresh" from the avatar menu runs a new pass (the panel on top of the
    // menu takes no keys).
    const auto profileRequests = countRequests ("/api/user");
    ASSERT_TRUE (window->chooseFromMenu (30, 20, { "Down", "Return" }));
    ASSERT_TRUE (waitUntil ([&] { return countRequests ("/api/user") > profileRequests; }));
    ASSERT_TRUE (waitFor (showsProductList, "5-refreshed"));

    // "Logout" opens the sign-out page and goes back to the sign-in.
    ASSERT_TRUE (window->chooseFromMenu (30, 20, { "Down", "Down", "Return" }));
    ASSERT_TRUE (waitForLaunch ([&] (auto& l) { return l == juce::String (server.getRootUrl()) + "users/sign_out"; }));
    ASSERT_TRUE (waitFor (showsStartPageWithLogin, "6-signed-out"));

    // With wine there, no Windows program went to xdg-open.
    for (const auto& line : launches())
        EXPECT_FALSE (! line.startsWith ("wine\t") && line.endsWithIgnoreCase (".exe")) << line;

    quitHub();
}

TEST_F (EndToEnd, ANewerHubOffersItsOwnInstaller)
{
    auto items = updates.getDefaultItems();

    for (auto& item : items)
        if (item.title == platform::applicationName && item.category == "Windows")
            item.version = "1.3.8";

    updates.setFeedItems (items);

    startHub();
    ASSERT_TRUE (waitFor (showsSelfUpdatePage, "self-update"));

    click ({ 200, 200 });
    const auto installer = juce::String ("_Setup_") + platform::applicationVersion + ".exe";
    ASSERT_TRUE (waitForLaunch ([&] (auto& l) { return startedByWine (l, installer); }))
        << "the hub's own installer is started once downloaded and checked";
    quitHub();
}

TEST_F (EndToEnd, TheInterfaceSpeaksJapanese)
{
    startHub ("up", "ja_JP.UTF-8");
    ASSERT_TRUE (waitFor (showsStartPageWithLogin, "ja-1-start"));
    click ({ 200, 386 });
    ASSERT_TRUE (waitFor (showsProductList, "ja-2-list"));
    quitHub();
}
