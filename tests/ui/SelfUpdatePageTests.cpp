// The self-update page against the stand-in update service over loopback,
// with the recording launcher: what it offers, the download of the hub's
// installer and its checks, the alerts, and the count to the fallback.
#include "catalogue/DownloadFolder.h"
#include "hub/VYXHubDatabase.h"
#include "platform/ApplicationInfo.h"
#include "platform/Launcher.h"
#include "platform/Settings.h"
#include "services/update/StandInInstallers.h"
#include "services/update/UpdateStandIn.h"
#include "tests/support/RecordingLauncher.h"
#include "tests/support/TestSupport.h"
#include "tests/ui/PageTestSupport.h"
#include "ui/AppNewVersionComponent.h"
#include "ui/VYXHubLookAndFeel.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <memory>
#include <vector>

using testing_support::findChild;
using testing_support::runOnMessageThread;
using testing_support::waitUntil;

namespace
{
    const juce::String pageName ("VYXHubPageNameAppNewVersion");

    // A newer hub than the running one, and the file its installer comes in.
    const std::string newerHub = std::string (platform::applicationName) + " 1.3.8";
    // The installer file name is the application name with spaces turned into underscores,
    // followed by _Setup_1.3.8.exe. For example, "A B" gives "A_B_Setup_1.3.8.exe".
    const std::string newerHubInstaller =
        juce::String (platform::applicationName).replaceCharacter (' ', '_').toStdString() + "_Setup_1.3.8.exe";

    // What the user sees of the page.
    struct PageView
    {
        bool buttonVisible = false;
        bool barVisible = false;
        // This is true as soon as any HyperlinkButton child exists, whether or not it is visible.
        bool fallbackShown = false;
        bool timerRunning = false;
    };

    // The button and the bar are dereferenced without a check, so the page must hold both. Every
    // call here is made from the message thread.
    PageView viewOf (AppNewVersionComponent& page)
    {
        PageView view;
        view.buttonVisible = findChild<juce::TextButton> (page)->isVisible();
        view.barVisible = findChild<juce::ProgressBar> (page)->isVisible();
        view.fallbackShown = findChild<juce::HyperlinkButton> (page) != nullptr;
        view.timerRunning = page.isTimerRunning();
        return view;
    }

    // A one-shot timer of the test's own on the toolkit's timer queue.
    class CallbackTimer final : public juce::Timer
    {
    public:
        // The timer stops itself before running the callback. That makes it one-shot, and it lets
        // the callback start the same timer again, as lookUp does with nextLookup.
        explicit CallbackTimer (std::function<void()> callback)
            : onTick (std::move (callback))
        {
        }

        ~CallbackTimer() override { stopTimer(); }

        void timerCallback() override
        {
            stopTimer();
            onTick();
        }

    private:
        std::function<void()> onTick;
    };

    // The launch command the launcher is expected to record for a file; it depends on whether wine
    // is on the path.
    juce::StringArray startOf (const juce::File& file)
    {
        return platform::argumentsToStartFile (file, platform::isProgramOnPath ("wine"));
    }

    std::string readFile (const juce::File& file)
    {
        juce::MemoryBlock data;
        file.loadFileAsData (data);
        // An empty file and an unreadable one both give an empty string, so the tests check
        // existsAsFile before comparing contents.
        return data.isEmpty() ? std::string() : std::string ((const char*) data.getData(), data.getSize());
    }
}

// Each test gets an HTTP server on a free port with the update service's routes installed, a
// launcher that records what it is asked to start, and an empty download folder. The page reaches
// the fixture through callbacks for its installer source and its alerts.
class UiSelfUpdatePage : public ::testing::Test
{
protected:
    UiSelfUpdatePage()
    {
        // Port 0 lets the system choose a free port. The result is checked in SetUp, where a fatal
        // assertion can stop the test.
        started = server.start (0);
        standIn.install (server);

        // held/<name>: 60 % of the held body, then a byte at a time until the
        // test has seen the progress it waits for (the download reports at
        // most every 50 ms, so a report covering more than half may need a
        // later byte), then nothing until the test releases the rest or cuts
        // the transfer short.
        server.routePrefix ("GET", "/held/",
                            [this] (const standin::Request&)
                            {
                                // The body is copied into the producer when the request arrives,
                                // so a later offerHeld cannot change a transfer that is already
                                // running.
                                const std::lock_guard<std::mutex> guard (lock);
                                standin::Response response;
                                response.headers.emplace_back ("Content-Type", "application/octet-stream");
                                response.contentLength = heldBody.size();
                                // With announceHeldLength false the length is not sent, and the
                                // page then reports a negative progress.
                                response.sendContentLength = announceHeldLength;
                                response.producer = [this, body = heldBody] (const standin::BodyWriter& write)
                                {
                                    // For the 10000-byte bodies used here, the first write sends
                                    // 6000 bytes.
                                    auto sent = body.size() * 6 / 10;

                                    if (! write (body.data(), sent))
                                        return;

                                    // After that, one byte goes out every 5 ms until progressSeen,
                                    // released or cut is set. The trickle stops one byte short of
                                    // the end, so the transfer never finishes on its own.
                                    while (! progressSeen && ! released && ! cut && sent + 1 < body.size())
                                    {
                                        if (! server.sleepUnlessStopping (5) || ! write (body.data() + sent, 1))
                                            return;

                                        ++sent;
                                    }

                                    // Waits in 5 ms steps until the test releases or cuts the
                                    // transfer, or the server stops.
                                    while (! released && ! cut && server.sleepUnlessStopping (5))
                                    {
                                    }

                                    // Only a release sends the rest. A cut, or a stopping server,
                                    // returns with the body incomplete.
                                    if (released)
                                        write (body.data() + sent, body.size() - sent);
                                };
                                return response;
                            });
    }

    // The page is destroyed on the message thread before any member, because its callbacks use the
    // fixture's lock, source and alerts.
    ~UiSelfUpdatePage() override
    {
        runOnMessageThread ([this] { page.reset(); });
    }

    void SetUp() override
    {
        ASSERT_TRUE (started);
        // Each test starts with an empty download folder, so any file found afterwards is its own.
        getDownloadFolder().deleteRecursively();
        ensureDownloadFolder();
    }

    void makePage (int fallbackDelayMs = 0)
    {
        runOnMessageThread (
            [this, fallbackDelayMs]
            {
                AppNewVersionComponent::Options options;
                // The source is read only when the page asks for it, so list or offer can still
                // change it after makePage and before the click.
                options.installer = [this]
                {
                    const std::lock_guard<std::mutex> guard (lock);
                    return source;
                };
                options.alertSink = [this] (const juce::String& title, const juce::String& message)
                {
                    const std::lock_guard<std::mutex> guard (lock);
                    alerts.push_back (title + " / " + message);
                };
                options.fallbackDelayMs = fallbackDelayMs;

                page = std::make_unique<AppNewVersionComponent> (&broadcaster, pageName, std::move (options));
                page->setBounds (0, 0, 400, 712);
            });
    }

    // The address and the announced length are both strings, which lets a test list a length that
    // is not a number.
    void list (const juce::String& address, const juce::String& length)
    {
        const std::lock_guard<std::mutex> guard (lock);
        source = { address, length };
    }

    // Serves the file and lists it with its true length.
    void offer (const std::string& fileName, const std::string& bytes, const juce::String& query = {})
    {
        // The query is added only to the listed address; the file is stored under its bare name.
        standIn.setFile (fileName, bytes);
        list (juce::String (standIn.getFileUrl (fileName)) + query, juce::String (bytes.size()));
    }

    // Lists held/<fileName> with the body's length.
    void offerHeld (const std::string& fileName, std::string body, bool announceLength)
    {
        // The listed length is always the body's true length; announceLength only decides whether
        // the server sends it.
        list (server.getRootUrl() + "held/" + fileName, juce::String (body.size()));
        const std::lock_guard<std::mutex> guard (lock);
        heldBody = std::move (body);
        announceHeldLength = announceLength;
    }

    // The click a user makes, delivered as the toolkit delivers it.
    void click()
    {
        // The click runs on the message thread, and the flush lets anything it posted be handled
        // before the test looks at the page.
        runOnMessageThread ([this] { findChild<juce::TextButton> (*page)->triggerClick(); });
        testing_support::flushMessageThread();
    }

    PageView view()
    {
        PageView seen;
        runOnMessageThread ([&] { seen = viewOf (*page); });
        return seen;
    }

    std::vector<juce::String> getAlerts() const
    {
        const std::lock_guard<std::mutex> guard (lock);
        return alerts;
    }

    // A download is over once the bar is hidden, whether it succeeded or failed.
    bool waitForEnd()
    {
        return waitUntil ([this] { return ! view().barVisible; });
    }

    static juce::File downloaded (const juce::String& name) { return getDownloadFolder().getChildFile (name); }

    testing_support::RecordingLauncher launcher;
    standin::UpdateStandIn standIn;
    standin::HttpServer server;   // after the stand-in: stops before it goes
    bool started = false;

    // These are set by the test thread and read in the server's producer loop.
    std::atomic<bool> progressSeen { false }, released { false }, cut { false };

    // Guards what the page's and the server's threads read of the test's.
    mutable std::mutex lock;
    std::string heldBody;
    bool announceHeldLength = true;
    hub::InstallerSource source;
    std::vector<juce::String> alerts;

    juce::ActionBroadcaster broadcaster;
    std::unique_ptr<AppNewVersionComponent> page;   // made and deleted on the message thread
};

TEST_F (UiSelfUpdatePage, OffersTheDownloadAndLaterTheBrowser)
{
    makePage();

    // All widget checks run in one message-thread call, with a look and feel that lives only for
    // that call, so it is detached again before the call ends.
    runOnMessageThread (
        [this]
        {
            VYXHubLookAndFeel lookAndFeel;
            page->setLookAndFeel (&lookAndFeel);

            auto& title = *findChild<juce::Label> (*page);
            auto& button = *findChild<juce::TextButton> (*page);
            auto& message = *findChild<juce::TextEditor> (*page);
            auto& bar = *findChild<juce::ProgressBar> (*page);

            EXPECT_EQ (page->getName(), pageName);
            EXPECT_EQ (title.getText(), "New Version Available");
            EXPECT_FLOAT_EQ (title.getFont().getHeight(), 28.0f);
            EXPECT_TRUE (title.getFont().isBold());
            EXPECT_EQ (button.getButtonText(), "Download");
            EXPECT_EQ (message.getText(), "Newer version of this app is available. Please download and install.");
            EXPECT_TRUE (message.isReadOnly() && message.isMultiLine());

            // Every row sits 20 pixels in and is 360 wide, with the title at y 50, the message at
            // 90, the button at 170 and a 14-pixel bar at 250.
            EXPECT_EQ (title.getBounds(), juce::Rectangle<int> (20, 50, 360, 30));
            EXPECT_EQ (message.getBounds(), juce::Rectangle<int> (20, 90, 360, 60));
            EXPECT_EQ (button.getBounds(), juce::Rectangle<int> (20, 170, 360, 60));
            EXPECT_EQ (bar.getBounds(), juce::Rectangle<int> (20, 250, 360, 14));

            const auto offer = viewOf (*page);
            EXPECT_TRUE (offer.buttonVisible);
            EXPECT_FALSE (offer.barVisible);
            EXPECT_FALSE (offer.fallbackShown);
            EXPECT_FALSE (offer.timerRunning) << "the layout starts the count, not the page";
            // Four children before the fallback: title, message, button and bar.
            EXPECT_EQ (page->getNumChildComponents(), 4);

            const auto image = page->createComponentSnapshot (page->getLocalBounds());
            EXPECT_EQ (image.getPixelAt (5, 5), juce::Colour (0xff282828));
            EXPECT_EQ (image.getPixelAt (200, 600), juce::Colour (0xff282828));

            // The count running out adds the text and, in front of it, the link.
            page->timerCallback();
            EXPECT_TRUE (viewOf (*page).fallbackShown);
            EXPECT_FALSE (page->isTimerRunning());
            ASSERT_EQ (page->getNumChildComponents(), 6);

            // The casts depend on the order of the children: index 4 is the fallback text and
            // index 5 is the link.
            auto& fallback = *dynamic_cast<juce::TextEditor*> (page->getChildComponent (4));
            auto& link = *dynamic_cast<juce::HyperlinkButton*> (page->getChildComponent (5));
            EXPECT_EQ (fallback.getText(), "If the download button does not work, you can also download the new "
                                           "version via your browser.");
            EXPECT_TRUE (fallback.isVisible() && fallback.isReadOnly());
            EXPECT_EQ (fallback.getBounds(), juce::Rectangle<int> (20, 572, 360, 60));
            EXPECT_EQ (link.getButtonText(), "Open Browser");
            EXPECT_TRUE (link.isVisible());
            EXPECT_EQ (link.getBounds(), juce::Rectangle<int> (20, 632, 360, 60));

            // The lower rows follow the page's height.
            page->setBounds (0, 0, 400, 500);
            EXPECT_EQ (fallback.getBounds(), juce::Rectangle<int> (20, 360, 360, 60));
            EXPECT_EQ (link.getBounds(), juce::Rectangle<int> (20, 420, 360, 60));

            // The link's click reaches the launcher as a recorded browser command once the flush
            // after this call has run.
            link.triggerClick();
            page->setLookAndFeel (nullptr);
        });

    testing_support::flushMessageThread();
    const auto launches = launcher.getLaunches();
    ASSERT_EQ (launches.size(), 1u);
    EXPECT_EQ (launches[0],
               juce::StringArray ("xdg-open", platform::settings::accountServiceRoot() + "static_pages/3"));
    // Opening the browser raises no alert.
    EXPECT_TRUE (getAlerts().empty());
}

TEST_F (UiSelfUpdatePage, DownloadsTheInstallerAndStartsIt)
{
    const auto installer = standin::makeFakeExecutable (newerHub);

    // finalProgress is 1.0 for a complete body and -1.0 for a zero-length one, where no fraction
    // exists.
    const struct
    {
        const char* what;
        std::string fileName;
        std::string body;
        juce::String query;
        double finalProgress;
    } cases[] = {
        { "an address with a query is named by its last segment", newerHubInstaller, installer,
          "?channel=stable&build=138", 1.0 },
        { "an installer announced as 0 bytes gives no fraction", "Empty_Setup.exe", "", {}, -1.0 },
        { "a signed address goes out byte for byte", "Signed_Setup.exe", installer, "?sig=a+b/d%3D%3D&e=", 1.0 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        // The launcher and the request log are cleared and a new page is made, so each case sees
        // only its own launch and request.
        launcher.clear();
        server.clearRequests();
        makePage();
        offer (c.fileName, c.body, c.query);

        click();
        // The button is hidden as soon as the click has been handled.
        EXPECT_FALSE (view().buttonVisible);
        ASSERT_TRUE (waitForEnd());

        const auto target = downloaded (c.fileName);
        ASSERT_TRUE (target.existsAsFile());
        EXPECT_EQ (readFile (target), c.body);
        // Exactly one launch, of the downloaded file at its path in the download folder.
        EXPECT_EQ (launcher.getLaunches(), std::vector<juce::StringArray> { startOf (target) });

        const auto end = view();
        EXPECT_FALSE (end.buttonVisible) << "no second attempt after a download";
        EXPECT_FALSE (end.barVisible);
        EXPECT_EQ (page->getProgress(), c.finalProgress);
        EXPECT_TRUE (getAlerts().empty());

        const auto requests = server.getRequests();
        ASSERT_EQ (requests.size(), 1u);
        // The server receives the path with the query exactly as listed, including the + and the
        // %3D escapes in the signed case.
        EXPECT_EQ (requests[0].target, "/downloads/" + c.fileName + c.query.toStdString());
    }
}

TEST_F (UiSelfUpdatePage, AnUnannouncedLengthKeepsTheCountToTheFallback)
{
    // A 300 ms fallback count.
    makePage (300);
    offerHeld ("Held_Setup.exe", std::string (10000, 'h'), false);

    click();
    // A negative progress means the total is unknown. Only after that does the producer stop
    // trickling bytes.
    ASSERT_TRUE (waitUntil ([this] { return page->getProgress() < 0.0; }));
    progressSeen = true;

    // A lookup now: the count runs although most of the file has come.
    runOnMessageThread ([this] { page->restartFallbackTimer(); });
    // Without a known length the page cannot tell that the transfer is past half-way, so the
    // fallback appears while the bar is still showing.
    ASSERT_TRUE (waitUntil ([this] { return view().fallbackShown; }));
    EXPECT_TRUE (view().barVisible);
    EXPECT_LT (page->getProgress(), 0.0);

    // Releasing sends the rest of the body, so the download completes and the installer is
    // launched.
    released = true;
    ASSERT_TRUE (waitForEnd());
    EXPECT_EQ (launcher.getLaunches(), std::vector<juce::StringArray> { startOf (downloaded ("Held_Setup.exe")) });
    EXPECT_TRUE (view().fallbackShown) << "stays for the page's life";
    EXPECT_TRUE (getAlerts().empty());
}

TEST_F (UiSelfUpdatePage, AFailureAfterHalfWayLeavesNoWayButTheAlert)
{
    makePage();
    offerHeld ("Broken_Setup.exe", std::string (10000, 'b'), true);
    runOnMessageThread ([this] { page->restartFallbackTimer(); });

    click();
    // The first 6000 of 10000 bytes already make 0.6. The test waits until the page reports more
    // than half.
    ASSERT_TRUE (waitUntil ([this] { return page->getProgress() > 0.5; }));
    progressSeen = true;
    ASSERT_TRUE (waitUntil ([this] { return ! view().timerRunning; })) << "half-way stops the count";

    // Cutting leaves the body short of its announced 10000 bytes, so the download fails.
    cut = true;
    ASSERT_TRUE (waitForEnd());
    EXPECT_EQ (getAlerts(), std::vector<juce::String> { "Error / Cannot download the file" });

    const auto end = view();
    EXPECT_FALSE (end.buttonVisible);
    EXPECT_FALSE (end.barVisible);
    EXPECT_FALSE (end.fallbackShown);
    EXPECT_TRUE (launcher.getLaunches().empty());
    // No partial file is left under the installer's name.
    EXPECT_FALSE (downloaded ("Broken_Setup.exe").exists());

    // A tick that was already due, or a later lookup, brings no fallback.
    runOnMessageThread ([this] { page->timerCallback(); });
    EXPECT_FALSE (view().fallbackShown);
}

TEST_F (UiSelfUpdatePage, RefusedInstallersAreNeverStarted)
{
    const struct
    {
        const char* what;
        std::function<void()> serve;
    } cases[] = {
        { "a size other than the feed's",
          [this]
          {
              offer ("Short_Setup.exe", "MZ short");
              // The served body "MZ short" is 8 bytes, but 9 are listed.
              list (standIn.getFileUrl ("Short_Setup.exe"), "9");
          } },
        { "a length that is no count",
          [this]
          {
              offer ("Short_Setup.exe", "MZ short");
              list (standIn.getFileUrl ("Short_Setup.exe"), "8 bytes");
          } },
        { "an error status",
          [this]
          {
              offer ("Short_Setup.exe", "MZ short");
              standIn.setFileStatus (404);
          } },
        { "a redirect through plain HTTP elsewhere and back",
          [this]
          {
              offer ("Short_Setup.exe", "MZ short");
              // 0.0.0.0 reaches this machine, but is no loopback address.
              server.route ("GET", "/out/Short_Setup.exe",
                            [this] (const standin::Request&)
                            {
                                return standin::Response::redirect ("http://0.0.0.0:"
                                                                    + std::to_string (server.getPort())
                                                                    + "/downloads/Short_Setup.exe");
                            });
              // The listed length of 8 is correct, so only the redirect can cause the refusal.
              list (server.getRootUrl() + "out/Short_Setup.exe", "8");
          } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        // The update service is reset before each case, so a status or route from one case does
        // not carry over.
        standIn.reset();
        {
            const std::lock_guard<std::mutex> guard (lock);
            alerts.clear();
        }

        makePage();
        c.serve();
        click();
        ASSERT_TRUE (waitForEnd());

        EXPECT_EQ (getAlerts(), std::vector<juce::String> { "Error / Cannot download the file" });
        EXPECT_FALSE (view().buttonVisible);
        EXPECT_TRUE (launcher.getLaunches().empty());
        EXPECT_FALSE (downloaded ("Short_Setup.exe").exists()) << "nothing is kept under the installer's name";
    }
}

TEST_F (UiSelfUpdatePage, AnEarlyFailureKeepsTheButtonAndASecondClickReplacesTheTask)
{
    const testing_support::RefusingPort refusing;
    // The port must be nonzero, so the address below names a real port.
    const auto closedPort = refusing.get();
    ASSERT_NE (closedPort, 0);

    const auto base = getDownloadFolder();

    const struct
    {
        const char* what;
        std::function<void()> prepare;
        juce::String alert;
    } cases[] = {
        { "nothing answers",
          [this, closedPort] { list ("http://127.0.0.1:" + juce::String (closedPort) + "/downloads/Setup.exe", "10"); },
          "Cannot connect to the Internet" },
        { "plain HTTP from another machine", [this] { list ("http://updates.example.com/Setup.exe", "10"); },
          "Cannot download the file" },
        { "not a web address", [this] { list ("file:///etc/passwd", ""); }, "Cannot download the file" },
        { "no folder to download into",
          [this, base]
          {
              // The folder and every sibling it may take are files.
              base.deleteRecursively();

              // n runs from 0 to 100: the folder itself plus 100 siblings with the suffixes -1 to
              // -100.
              for (int n = 0; n <= 100; ++n)
                  (n == 0 ? base : base.getSiblingFile (base.getFileName() + "-" + juce::String (n))).create();

              offer ("Setup.exe", "MZ setup");
          },
          "Cannot download the file" },
    };

    const auto installer = standin::makeFakeExecutable (newerHub);

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        launcher.clear();
        {
            const std::lock_guard<std::mutex> guard (lock);
            alerts.clear();
        }

        makePage();
        c.prepare();
        click();
        // Waits for the alert, then flushes so the page has finished reacting to the failure
        // before its view is read.
        ASSERT_TRUE (waitUntil ([this] { return ! getAlerts().empty(); }));
        testing_support::flushMessageThread();

        EXPECT_EQ (getAlerts(), std::vector<juce::String> { "Error / " + c.alert });
        const auto failed = view();
        // An early failure leaves the button visible for another try, and the bar stays hidden.
        EXPECT_TRUE (failed.buttonVisible);
        EXPECT_FALSE (failed.barVisible);

        // Put the folder back; the second click fetches the real installer.
        for (int n = 0; n <= 100; ++n)
            (n == 0 ? base : base.getSiblingFile (base.getFileName() + "-" + juce::String (n))).deleteFile();

        // The second click on the same page uses the newly listed source, because the installer
        // callback reads it at click time.
        offer (newerHubInstaller, installer);
        click();
        ASSERT_TRUE (waitForEnd());

        EXPECT_EQ (launcher.getLaunches(), std::vector<juce::StringArray> { startOf (downloaded (newerHubInstaller)) });
        // There is still only the first case's alert; the successful retry adds none.
        EXPECT_EQ (getAlerts().size(), 1u);
        EXPECT_FALSE (view().buttonVisible);
    }
}

TEST_F (UiSelfUpdatePage, PlainHttpFromThisMachineIsRefusedWhileTheUpdateServiceIsElsewhere)
{
    // With the update service root set to a remote https address, a plain-HTTP installer on this
    // machine is refused.
    const testing_support::ScopedEnvironment updateRoot ("QUILLON_UPDATE_ROOT",
                                                         std::string ("https://updates.example.com/"));
    makePage();
    offer (newerHubInstaller, standin::makeFakeExecutable (newerHub));

    click();
    ASSERT_TRUE (waitUntil ([this] { return ! getAlerts().empty(); }));

    EXPECT_EQ (getAlerts(), std::vector<juce::String> { "Error / Cannot download the file" });
    EXPECT_TRUE (view().buttonVisible);
    // No request reaches the local server: the refusal comes before any connection.
    EXPECT_TRUE (server.getRequests().empty());
    EXPECT_TRUE (launcher.getLaunches().empty());
}

TEST_F (UiSelfUpdatePage, EveryLookupRestartsTheCount)
{
    // The page's count and the test's witnesses share the toolkit's one timer
    // queue. It calls the timers that are due in the order of what is left of
    // their counts, and of two equal counts the one started first. A witness
    // started right after a lookup therefore comes just after the moment that
    // lookup's count runs out; the next lookup comes a tick later, so its
    // count runs out after that witness.
    constexpr int delayMs = 2000;
    // The three lookups are one tick apart, and each witness runs out just after its own lookup's
    // 2000 ms count. The first two witnesses therefore find the count restarted, and only the
    // third finds it over.
    constexpr int lookups = 3;
    makePage (delayMs);

    // Message thread.
    std::vector<std::unique_ptr<CallbackTimer>> witnesses;
    std::vector<PageView> atExpiry;
    std::unique_ptr<CallbackTimer> nextLookup;
    // Increased on the message thread and read by the waiting test thread.
    std::atomic<int> expired { 0 };

    const auto lookUp = [&]
    {
        page->restartFallbackTimer();

        // The witness starts right after the restart, so when both 2000 ms counts are due, the
        // page's count is called first.
        witnesses.push_back (std::make_unique<CallbackTimer> (
            [&]
            {
                atExpiry.push_back (viewOf (*page));
                ++expired;
            }));
        witnesses.back()->startTimer (delayMs);

        // After the push the vector holds 1, 2 or 3 witnesses. Only the first two lookups schedule
        // another one, a millisecond later, and the third ends the chain.
        if (witnesses.size() < (size_t) lookups)
            nextLookup->startTimer (1);
    };

    runOnMessageThread (
        [&]
        {
            nextLookup = std::make_unique<CallbackTimer> (lookUp);
            lookUp();
        });

    // The wait allows 8000 ms for counts that end about 2000 ms after the last start.
    ASSERT_TRUE (waitUntil ([&] { return expired == lookups; }, 4 * delayMs));

    std::vector<PageView> seen;
    runOnMessageThread (
        [&]
        {
            seen = atExpiry;
            // The timers are destroyed on the message thread, where they were started and where
            // they run.
            witnesses.clear();
            nextLookup.reset();
        });

    ASSERT_EQ (seen.size(), (size_t) lookups);
    EXPECT_FALSE (seen[0].fallbackShown) << "not when the first lookup's count runs out";
    EXPECT_FALSE (seen[1].fallbackShown) << "nor the second's";
    EXPECT_TRUE (seen[2].fallbackShown) << "but when the last one's does";
    EXPECT_FALSE (seen[2].timerRunning) << "the fallback comes once per start";
}

TEST_F (UiSelfUpdatePage, TheProgramsPageFetchesTheDatabasesInstaller)
{
    // Both service roots point at the local server, so the database refresh and the download both
    // reach it.
    const testing_support::ScopedEnvironment updateRoot ("QUILLON_UPDATE_ROOT", server.getRootUrl());
    const testing_support::ScopedEnvironment accountRoot ("QUILLON_ACCOUNT_ROOT", server.getRootUrl());
    testing_support::ActionRecorder announcements;

    runOnMessageThread (
        [&]
        {
            VYXHubDatabase::getInstance()->getBroadcaster().addActionListener (&announcements);
            VYXHubDatabase::getInstance()->startRefresh();
            // Made without options; the test expects it to take its installer from the database.
            page = std::make_unique<AppNewVersionComponent> (&broadcaster, pageName);
            page->setBounds (0, 0, 400, 712);
            page->restartFallbackTimer();
            // With no fallback delay given, the count is 60000 ms.
            EXPECT_EQ (page->getTimerInterval(), 60000);
        });

    // Waits until the database announces the end of its refresh through its broadcaster.
    ASSERT_TRUE (waitUntil ([&] { return ! announcements.getMessages().isEmpty(); }, 30000));

    standin::FeedItem hub;

    // The expected installer is the default feed item with the hub's title in the Windows
    // category; if several match, the last one wins.
    for (const auto& item : standIn.getDefaultItems())
        if (item.title == standin::UpdateStandIn::hubTitle && item.category == "Windows")
            hub = item;

    const auto name = juce::URL (hub.url).getFileName();
    runOnMessageThread (
        [&]
        {
            const auto fromDatabase = AppNewVersionComponent::getInstallerFromDatabase();
            EXPECT_EQ (fromDatabase.address, juce::String (hub.url));
            EXPECT_EQ (fromDatabase.announcedLength, juce::String (hub.length));
        });

    click();
    ASSERT_TRUE (waitForEnd());
    EXPECT_EQ (launcher.getLaunches(), std::vector<juce::StringArray> { startOf (downloaded (name)) });
    EXPECT_EQ (readFile (downloaded (name)), *standIn.getFile (name.toStdString()));

    runOnMessageThread (
        [&]
        {
            // The page is destroyed before the database singleton is deleted.
            page.reset();
            VYXHubDatabase::deleteInstance();
        });
}
