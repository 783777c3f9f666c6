/*
 * Drives the main layout with text messages through the fixture's dispatch and checks what each
 * message leaves behind: the page stack, the start page's controls, the launched commands, the
 * requests seen by the local server and the downloader's items. Each test builds the layout with
 * createLayout, whose flag says whether the network is up, then sends messages and waits for
 * animations, announcements or server requests before reading the result. Component reads and
 * singleton checks are wrapped in the fixture's run. StartPageState gathers what the start page
 * shows so a whole expected state fits in one EXPECT_EQ. Tests that need a signed-out first pass
 * call logout on the shared AccountSession before createLayout.
 */
#include "hub/VYXHubDatabase.h"
#include "hub/downloads/VYXHubDownloader.h"
#include "platform/NetworkState.h"
#include "tests/ui/LayoutTest.h"
#include "ui/PageNames.h"
#include "ui/WelcomeComponent.h"

using testing_support::findChild;
using testing_support::LayoutTest;
using UiLayoutDispatcher = LayoutTest;

namespace
{
    namespace names = ui::pageNames;

    // What the start page shows: its login button, its busy bar and its
    // status text.
    struct StartPageState
    {
        // Visibility of the first TextButton found on the start page.
        bool loginControls = false;
        bool busy = false;
        bool statusShown = false;
        // Text of the status editor, compared even when the editor is hidden.
        juce::String status;

        // All four fields must match, so a hidden status with leftover text differs from a hidden
        // empty one.
        bool operator== (const StartPageState& other) const
        {
            return loginControls == other.loginControls && busy == other.busy && statusShown == other.statusShown
                   && status == other.status;
        }
    };

    // googletest finds this overload by argument-dependent lookup in the same namespace, so a
    // failed EXPECT_EQ prints the four fields rather than raw bytes.
    void PrintTo (const StartPageState& s, std::ostream* out)
    {
        *out << "{login " << s.loginControls << ", busy " << s.busy << ", status " << s.statusShown << " \"" << s.status
             << "\"}";
    }
}

class UiLayoutDispatcherStart : public LayoutTest
{
protected:
    // Looks the start page up by name and reads the first button, progress bar and text editor
    // found on it. The page must hold one of each.
    StartPageState startPage()
    {
        StartPageState state;
        run (
            [&]
            {
                auto& start = *layout->getPageForName (names::start);
                state.loginControls = findChild<juce::TextButton> (start)->isVisible();
                state.busy = findChild<juce::ProgressBar> (start)->isVisible();
                auto* status = findChild<juce::TextEditor> (start);
                state.statusShown = status->isVisible();
                state.status = status->getText();
            });
        return state;
    }
};

TEST_F (UiLayoutDispatcherStart, DatabaseUpdatesDecideWhatTheStartPageShows)
{
    // Signed out, the first pass reports code 2, which leaves only the login button.
    AccountSession::getInstance()->logout();
    createLayout (true);

    // Login button shown, no busy bar, no status line.
    const StartPageState loginOnly { true, false, false, "" };
    EXPECT_EQ (startPage(), loginOnly) << "signed out: the first pass asks for a sign-in";

    struct Case
    {
        const char* message;
        StartPageState expected;
    };

    // Cases run in order on the same layout, so each must reset or overwrite the previous one's
    // status. Code 3 and code 1 each show their own message, an unknown number shows the generic
    // one, and code 2 hides the status again. The command word matches in any case. A non-numeric
    // word or an empty argument behaves like code 2, while "3x" is read as 3.
    const Case cases[] = {
        { "databaseupdate 3", { true, false, true, "No valid token found. Please try login again." } },
        { "databaseupdate 2", loginOnly },
        { "databaseupdate 1", { true, false, true, "No internet connection available" } },
        { "databaseupdate 9999", { true, false, true, "Unknown Error" } },
        { "DATABASEUPDATE 3", { true, false, true, "No valid token found. Please try login again." } },
        { "databaseupdate seven", loginOnly },
        { "databaseupdate  3", loginOnly },   // the argument is the empty word between the blanks
        { "databaseupdate 3x", { true, false, true, "No valid token found. Please try login again." } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.message);
        dispatch (c.message);
        EXPECT_EQ (startPage(), c.expected);
        // No code moves the stack off the start page.
        EXPECT_EQ (stackNames(), juce::StringArray (names::start));
    }

    // Switches the translation language for the rest of the test, so the same code now yields the
    // Japanese status text.
    testing_support::ScopedTranslations japanese ("ja");
    dispatch ("databaseupdate 3");
    EXPECT_EQ (startPage().status,
               juce::String::fromUTF8 ("有効なトークンが見つかりませんでした。もう一度ログインを行なってください"));
}

TEST_F (UiLayoutDispatcherStart, AnAnswerFromTheAccountFadesInTheListOnlyFromTheStartPage)
{
    // Signed in: the first pass fades the list in. Its feed comes late, so the
    // start page's busy bar has shown by then and the answer must hide it.
    updates.setFeedDelay (2500);
    createLayout (true);

    EXPECT_EQ (stackNames(), juce::StringArray (names::start, names::productList));
    // The answer has come by now and has hidden the busy bar shown during the 2500 ms feed delay.
    EXPECT_FALSE (startPage().busy);

    // With the list on top, a code changes nothing, and no code refreshes it.
    const auto before = startPage();
    dispatch ("databaseupdate 3");
    EXPECT_EQ (startPage(), before);
    dispatch ("databaseupdate");
    EXPECT_EQ (stackNames(), juce::StringArray (names::start, names::productList));
}

TEST_F (UiLayoutDispatcher, ANewerHubLeadsToTheSelfUpdatePageOnlyFromTheStartPage)
{
    auto items = updates.getDefaultItems();

    // Gives the hub's own Windows entry a newer version, so the first pass finds an update for the
    // running hub.
    for (auto& item : items)
        if (item.title == platform::applicationName && item.category == "Windows")
            item.version = "1.3.8";

    updates.setFeedItems (items);
    createLayout (true);

    // The pass pushes the self-update page instead of the product list.
    EXPECT_EQ (stackNames(), juce::StringArray (names::start, names::appNewVersion));

    // Any other page on top: nothing, also without a code.
    for (const auto* message : { "databaseupdate", "databaseupdate 3" })
    {
        dispatch (message);
        waitForAnimations();
        EXPECT_EQ (stackNames(), juce::StringArray (names::start, names::appNewVersion)) << message;
    }

    // Even a bare update message with the list on top does not bring the self-update page back a
    // second time.
    run ([this] { layout->moveForwardTo (names::productList); });
    waitForAnimations();
    dispatch ("databaseupdate");
    EXPECT_EQ (stackNames(), juce::StringArray (names::start, names::appNewVersion, names::productList));
}

TEST_F (UiLayoutDispatcher, LoginOpensTheSignInPageAsTheServiceExpectsIt)
{
    // The network is down here, yet login still launches the browser.
    createLayout (false);

    // Matching is case-insensitive and stops at the tab. "log in" has the command word "log", so
    // it starts nothing.
    for (const auto* message : { "login", "LOGIN", "Login", "log in", "login\textra" })
        dispatch (message);

    const auto launches = launcher.getLaunches();
    ASSERT_EQ (launches.size(), 4u) << "\"log in\" names no action";

    for (const auto& launch : launches)
    {
        ASSERT_EQ (launch.size(), 2);
        EXPECT_EQ (launch[0], "xdg-open");
        // The authorize URL is built on the local server's root, so each launch can be checked
        // against it.
        EXPECT_TRUE (launch[1].startsWith (server.getRootUrl() + "oauth/authorize?client_id="));
        EXPECT_TRUE (launch[1].contains ("&redirect_uri=bxhub://oauth2&")) << "unescaped, as the service expects";
    }
}

TEST_F (UiLayoutDispatcher, ASignInRedirectIsExchangedOffTheMessageThreadWhenItAnswersThisSignIn)
{
    AccountSession::getInstance()->logout();
    createLayout (true);

    // A redirect this hub did not ask for sends nothing and changes nothing.
    server.clearRequests();
    // The state does not match any sign-in this hub started, and the bare message carries no code
    // at all.
    dispatch (MainLayoutComponent::makeAccessGrantingMessage ("forged code", "forged \"state\""));
    dispatch ("accessgranting");
    // Lets any queued work run before checking that no request reached the server.
    testing_support::flushMessageThread();
    EXPECT_TRUE (server.getRequests().empty());
    EXPECT_EQ (stackNames(), juce::StringArray (names::start));

    // The sign-in this hub started, with a code holding blanks and quotes.
    accounts.setIssuedCode ("a \"quoted\" code");
    juce::String authorizeUrl;
    // Building the authorize URL starts a sign-in and fixes the state value that a redirect must
    // echo back.
    run ([&] { authorizeUrl = buildAuthorizeUrl(); });
    const auto state =
        juce::URL (authorizeUrl).getParameterValues()[juce::URL (authorizeUrl).getParameterNames().indexOf ("state")];

    // The service holds its answer: the dispatcher returns before it comes.
    accounts.setControl ("oauth/token", { {}, {}, {}, 1500 });
    const auto before = countAnnouncements();
    dispatch (MainLayoutComponent::makeAccessGrantingMessage ("a \"quoted\" code", state));
    // dispatch has returned while the exchange is still waiting, so no token is stored yet.
    EXPECT_EQ (AccountSession::getInstance()->getAccessToken(), "") << "the window is not kept waiting";

    // The announcement comes from the pass that runs after a successful exchange. The timeout is
    // 30000 ms.
    ASSERT_TRUE (testing_support::waitUntil ([&] { return countAnnouncements() > before; }, 30000));
    testing_support::flushMessageThread();
    waitForAnimations();

    EXPECT_EQ (stackNames(), juce::StringArray (names::start, names::productList));
    // The stored token is the access token that the service granted.
    EXPECT_EQ (AccountSession::getInstance()->getAccessToken(), accounts.getGrantedTokens().first);
}

TEST_F (UiLayoutDispatcher, AFailedExchangeGoesBackOnePage)
{
    AccountSession::getInstance()->logout();
    createLayout (true);
    // Every token exchange now fails with status 400.
    accounts.setControl ("oauth/token", { 400, {}, {}, 0 });

    // Each call builds a new authorize URL, so the state sent back always belongs to the latest
    // sign-in.
    const auto signInWith = [this]
    {
        juce::String url;
        run ([&] { url = buildAuthorizeUrl(); });
        const juce::URL parsed (url);
        dispatch (MainLayoutComponent::makeAccessGrantingMessage (
            "code", parsed.getParameterValues()[parsed.getParameterNames().indexOf ("state")]));
    };

    signInWith();
    ASSERT_TRUE (testing_support::waitUntil (
        [this]
        {
            for (const auto& request : server.getRequests())
                if (request.path == "/oauth/token")
                    return true;
            return false;
        }));
    testing_support::flushMessageThread();
    waitForAnimations();
    // Going back one page from the start page alone leaves the stack as it was.
    EXPECT_EQ (stackNames(), juce::StringArray (names::start)) << "the start page alone stays";

    // With the no-connection page on top, the failure removes it and only the start page remains.
    run ([this] { layout->moveForwardTo (names::noInternetConnection); });
    waitForAnimations();
    server.clearRequests();
    signInWith();
    ASSERT_TRUE (testing_support::waitUntil ([this] { return ! server.getRequests().empty(); }));
    // The result is not asserted here: the check below reports a stack that never shrank.
    testing_support::waitUntil ([this] { return stackNames().size() == 1; });
    EXPECT_EQ (stackNames(), juce::StringArray (names::start));
}

TEST_F (UiLayoutDispatcher, LogoutForgetsTheAccountOpensTheSignOutPageAndStartsOver)
{
    createLayout (true);
    ASSERT_EQ (stackNames(), juce::StringArray (names::start, names::productList));
    // After a signed-in pass the database knows the user's name.
    run ([] { EXPECT_NE (VYXHubDatabase::getInstance()->getUserFullName(), ""); });

    const auto before = countAnnouncements();
    // Logout clears the token and the stored name and launches the sign-out page before dispatch
    // returns.
    dispatch ("logout");

    EXPECT_EQ (AccountSession::getInstance()->getAccessToken(), "");
    run ([] { EXPECT_EQ (VYXHubDatabase::getInstance()->getUserFullName(), "") << "the last account is forgotten"; });
    ASSERT_FALSE (launcher.getLaunches().empty());
    EXPECT_EQ (launcher.getLaunches().back(), juce::StringArray ("xdg-open", server.getRootUrl() + "users/sign_out"));

    ASSERT_TRUE (testing_support::waitUntil ([&] { return countAnnouncements() > before; }, 30000));
    // The pass that follows runs signed out, so its last message carries code 2.
    EXPECT_EQ (databaseLog.getMessages().getReference (databaseLog.getMessages().size() - 1), "databaseupdate 2");
    waitForAnimations();
    EXPECT_EQ (stackNames(), juce::StringArray (names::start));

    // Without the network the no-connection page comes instead.
    platform::setNetworkStateForTesting (false);
    dispatch ("logout");
    waitForAnimations();
    EXPECT_EQ (stackNames(), juce::StringArray (names::start, names::noInternetConnection));
}

TEST_F (UiLayoutDispatcher, RefreshStartsAPassOnlyFromTheListAndNotDuringOne)
{
    createLayout (true);
    const auto before = countAnnouncements();

    dispatch ("refresh");
    // Sent while the first pass still runs, this refresh must not start another pass.
    dispatch ("refresh");   // the pass is still running
    ASSERT_TRUE (testing_support::waitUntil ([&] { return countAnnouncements() > before; }, 30000));
    testing_support::flushMessageThread();
    // Exactly one announcement arrives, from the first refresh.
    EXPECT_EQ (countAnnouncements(), before + 1);

    run ([this] { layout->moveBackwardTo (names::start); });
    waitForAnimations();
    dispatch ("refresh");
    // Refresh from the start page does not start the database thread.
    run ([] { EXPECT_FALSE (VYXHubDatabase::getInstance()->isThreadRunning()) << "nothing from the start page"; });
}

TEST_F (UiLayoutDispatcher, QuotedPageNamesNameNoPage)
{
    createLayout (false);
    // The quotes become part of the name, so no page matches and nothing moves.
    dispatch ("moveForwardTo \"VYXHubPageNameStart\"");
    // With no name given, nothing moves.
    dispatch ("moveBackwardTo");
    // The command word matches in any case, but the page name must match exactly. The
    // no-connection page is already on the stack because the network is down.
    dispatch ("moveforwardto VYXHubPageNameAppNewVersion");
    waitForAnimations();
    EXPECT_EQ (stackNames(), juce::StringArray (names::start, names::noInternetConnection, names::appNewVersion));
    // moveBackward pops the top page.
    dispatch ("moveBackward");
    waitForAnimations();
    EXPECT_EQ (stackNames(), juce::StringArray (names::start, names::noInternetConnection));
}

TEST_F (UiLayoutDispatcher, DownloadAllFetchesOwnedItemsThatAreMissingOrOlderOnce)
{
    // RavoLent installed and current, YW-26 installed and older than the
    // feed, Tarquel not installed, a demo, and a browser-only item.
    setOwnedProducts ({ 0, 1, 2, 49 });
    install ("RavoLent");
    install ("YW-26");
    setFeed ({ listed ("RavoLent", "1.2.3.4"), listed ("YW-26", "1.2.3.5"), listed ("Tarquel", "1.0"),
               listed ("VELM Pocketry 3", "9.0"), listed ("QUORIN", "9.0") });

    createLayout (true);
    dispatch ("downloadAll");

    // Lists which of the five titles the downloader holds an item for.
    const auto requested = [this]
    {
        juce::StringArray titles;
        run (
            [&]
            {
                for (const auto* title : { "RavoLent", "YW-26", "Tarquel", "VELM Pocketry 3", "QUORIN" })
                    if (VYXHubDownloader::getInstance()->findItem (title) != nullptr)
                        titles.add (title);
            });
        return titles;
    };

    // Only the installed but older item and the missing one are requested.
    EXPECT_EQ (requested(), juce::StringArray ("YW-26", "Tarquel"));
    ASSERT_TRUE (waitForDownloadState ("YW-26", DownloadItem::Completed));
    ASSERT_TRUE (waitForDownloadState ("Tarquel", DownloadItem::Completed));

    // Again: what has been downloaded is skipped without a message.
    dispatch ("downloadAll");
    EXPECT_EQ (downloadState ("YW-26"), DownloadItem::Completed);
    EXPECT_TRUE (alerts.get().isEmpty());
}

TEST_F (UiLayoutDispatcher, ADownloadThatCannotStartIsReportedAndTheOthersGoOn)
{
    setOwnedProducts ({ 1, 2 });
    auto yw = listed ("YW-26", "1.0");
    yw.url = "ftp://example.com/YW-26_Setup.zip";   // refused before anything is sent
    setFeed ({ yw, listed ("Tarquel", "1.0") });

    createLayout (true);
    dispatch ("downloadAll");

    // The alert is read as title and message joined by a slash.
    EXPECT_EQ (alerts.get(), juce::StringArray ("Error / Cannot start downloading the file"));
    // The item that could not start is removed from the downloader.
    run ([] { EXPECT_EQ (VYXHubDownloader::getInstance()->findItem ("YW-26"), nullptr) << "removed again"; });
    // The failure does not stop the other item from downloading.
    EXPECT_TRUE (waitForDownloadState ("Tarquel", DownloadItem::Completed));
}
