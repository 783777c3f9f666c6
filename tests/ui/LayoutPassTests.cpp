// What the pages show around a database pass, through the main layout: the
// start page while the pass after a sign-in runs, and the list's rows after
// a pass that ends with the list on top.
#include "tests/ui/LayoutTest.h"
#include "tests/ui/ProductRowTestSupport.h"
#include "ui/BXDownloadCellComponent.h"
#include "ui/BXPluginTitleCellComponent.h"
#include "ui/BXProdcutVeryFirstRegistrationCellComponent.h"
#include "ui/PageNames.h"
#include "ui/YourProductComponent.h"

using testing_support::findChild;

namespace
{
    namespace names = ui::pageNames;

    // The exact status text the start page must show while the pass runs. It is compared whole
    // with EXPECT_EQ, so any change of wording must be made here as well.
    const juce::String synchronizing ("We are synchronizing with your account in VELM ID. After the end of the "
                                      "process, you will be able to use the products you have already registered!");
}

// Adds two things to the layout fixture: a way to keep the update feed's request open, and
// snapshots of the start page and the list rows, each read on the message thread.
class UiLayoutPass : public testing_support::LayoutTest
{
protected:
    // The feed's answer waits until released: the pass that asks for it
    // stays under way.
    void holdFeed()
    {
        // The route needs only the path part. The server's root prefix is cut off and everything
        // from '?' on is dropped. If there is no '?', npos minus the prefix length still exceeds
        // what remains, so substr takes the rest.
        const auto feedUrl = updates.getFeedUrl();
        const auto path = "/" + feedUrl.substr (server.getRootUrl().size(), feedUrl.find ('?') - server.getRootUrl().size());

        // The handler runs on the server's thread. It blocks the pass in 5 ms sleeps until the
        // test sets feedReleased or sleepUnlessStopping returns false.
        server.route ("GET", path,
                      [this] (const standin::Request&)
                      {
                          feedAsked = true;

                          while (! feedReleased && server.sleepUnlessStopping (5))
                          {
                          }

                          // Once released, the handler answers with the normal feed, so the pass
                          // finishes as it would without the hold.
                          return standin::Response::text (200, updates.getDefaultFeed(),
                                                          "application/rss+xml; charset=utf-8");
                      });
    }

    // The start page's login button, busy bar and status text.
    struct StartPageView
    {
        bool loginControls = false;
        bool busy = false;
        bool statusShown = false;
        juce::String status;
    };

    // All four fields are read in one run on the message thread, so they describe the same moment.
    // The start page is dereferenced unchecked and must exist.
    StartPageView startPage()
    {
        StartPageView view;
        run (
            [&]
            {
                auto& start = *layout->getPageForName (names::start);
                view.loginControls = findChild<juce::TextButton> (start)->isVisible();
                view.busy = findChild<juce::ProgressBar> (start)->isVisible();
                view.statusShown = findChild<juce::TextEditor> (start)->isVisible();
                view.status = findChild<juce::TextEditor> (start)->getText();
            });
        return view;
    }

    // The rows the list box shows, and the rows the database's categories
    // call for, as many as it shows.
    std::pair<juce::StringArray, juce::StringArray> listRows()
    {
        juce::StringArray shown, expected;

        run (
            [&]
            {
                auto& list = *findChild<YourProductComponent> (*layout->getPageForName (names::productList));
                auto& listBox = *findChild<juce::ListBox> (list);

                // The condition declares the component, so the loop stops at the first row number
                // for which the list box has no component.
                for (int row = 0; auto* component = listBox.getComponentForRowNumber (row); ++row)
                    shown.add (testing_support::describeRow (component));

                // The expected rows are built as follows. Each plugin title becomes "download
                // <title>", or a single "notice" is used when there are no plugins. If there are
                // demos, a "header" row follows, then one "download" row per demo.
                const auto& database = *VYXHubDatabase::getInstance();
                const auto titles = [&] (const char* category)
                {
                    juce::StringArray result;

                    for (const auto index : *database.getCategoryEntries (category))
                        result.add ("download " + juce::String::fromUTF8 (database.getEntryTitle (index).c_str()));

                    return result;
                };

                expected = titles ("plugins");

                if (expected.isEmpty())
                    expected.add ("notice");

                if (const auto demos = titles ("demos"); ! demos.isEmpty())
                {
                    expected.add ("header");
                    expected.addArray (demos);
                }

                // The expected rows are trimmed to as many as are shown. For example, 3 plugins
                // and 2 demos give 6 expected rows; if 4 rows are shown, the first 4 are kept. If
                // more rows are shown than expected, nothing is removed and the comparison fails.
                expected.removeRange (shown.size(), expected.size());
            });

        return { shown, expected };
    }

    // These flags are set and read across the server thread and the test thread, hence atomic.
    std::atomic<bool> feedAsked { false }, feedReleased { false };
};

TEST_F (UiLayoutPass, AfterASignInTheStartPageShowsTheBusyBarAndTheSynchronizingTextUntilThePassEnds)
{
    // Starts signed out, so the start page offers its login controls before the grant arrives.
    AccountSession::getInstance()->logout();
    createLayout (true);
    ASSERT_TRUE (startPage().loginControls);

    holdFeed();

    juce::String authorizeUrl;
    // The grant must carry the state that the layout itself put into the authorize URL, so the URL
    // is built by this layout and the state is read back out of it.
    run ([&] { authorizeUrl = buildAuthorizeUrl(); });
    const juce::URL parsed (authorizeUrl);
    const auto state = parsed.getParameterValues()[parsed.getParameterNames().indexOf ("state")];
    // The count is taken before the grant is dispatched, so a later rise comes from the pass that
    // this sign-in starts.
    const auto before = countAnnouncements();
    dispatch (MainLayoutComponent::makeAccessGrantingMessage (accounts.getIssuedCode(), state));

    // The exchange has ended and started the pass, which waits for the feed.
    ASSERT_TRUE (testing_support::waitUntil ([this] { return feedAsked.load(); }, 30000));
    // Pending UI updates and page animations are let through first, so the snapshot shows the
    // settled start page.
    testing_support::flushMessageThread();
    waitForAnimations();

    const auto waiting = startPage();
    EXPECT_FALSE (waiting.loginControls);
    EXPECT_TRUE (waiting.busy);
    EXPECT_TRUE (waiting.statusShown);
    EXPECT_EQ (waiting.status, synchronizing);
    EXPECT_EQ (stackNames(), juce::StringArray (names::start));

    // Releasing the feed lets the handler return, the pass end and its announcement be sent. The
    // list page is then pushed over the start page.
    feedReleased = true;
    ASSERT_TRUE (testing_support::waitUntil ([&] { return countAnnouncements() > before; }, 30000));
    testing_support::flushMessageThread();
    waitForAnimations();

    EXPECT_EQ (stackNames(), juce::StringArray (names::start, names::productList));
}

TEST_F (UiLayoutPass, AnAnnouncementWithTheListOnTopRefreshesItsRows)
{
    // Nothing is owned, so the plugins category is empty and the list opens with its "notice" row.
    setOwnedProducts ({});
    createLayout (true);
    ASSERT_EQ (stackNames(), juce::StringArray (names::start, names::productList));

    const auto [before, expectedBefore] = listRows();
    ASSERT_FALSE (before.isEmpty());
    EXPECT_EQ (before, expectedBefore);
    EXPECT_EQ (before[0], "notice");

    // A pass the list did not start (not its Refresh): only the announcement
    // tells the layout.
    setOwnedProducts ({ 41 });
    const auto announced = countAnnouncements();
    // The refresh is started on the database directly, not through the list. The layout can only
    // learn of it from the announcement.
    run ([] { VYXHubDatabase::getInstance()->startRefresh(); });
    ASSERT_TRUE (testing_support::waitUntil ([&] { return countAnnouncements() > announced; }, 30000));
    testing_support::flushMessageThread();

    const auto [after, expectedAfter] = listRows();
    ASSERT_FALSE (after.isEmpty());
    EXPECT_EQ (after, expectedAfter);
    // With one owned product the first row is no longer the notice, which shows that the rows were
    // rebuilt after the announcement.
    EXPECT_NE (after[0], "notice");
}
