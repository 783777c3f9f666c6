// The product list over the hub database the stand-in services feed: its
// rows, its messages, its menus, downloads and uninstallers.
#include "hub/downloads/DownloadItem.h"
#include "hub/downloads/VYXHubDownloader.h"
#include "platform/SystemFolders.h"
#include "tests/ui/ProductListTest.h"
#include "tests/ui/ProductRowTestSupport.h"
#include "ui/BXDownloadCellComponent.h"
#include "ui/BXPluginTitleCellComponent.h"
#include "ui/BXProdcutVeryFirstRegistrationCellComponent.h"
#include "ui/YourProductComponent.h"

using testing_support::findChild;
using testing_support::MenuItemView;

class UiProductList : public testing_support::ProductListTest
{
protected:
    // The page needs the layout broadcaster and look-and-feel that the base SetUp makes, so that
    // runs first.
    void SetUp() override
    {
        ProductListTest::SetUp();

        run (
            [this]
            {
                page = std::make_unique<YourProductComponent> (layoutBroadcaster.get());
                page->setLookAndFeel (lookAndFeel.get());
                // Menus and alerts go to the recorders instead of the toolkit, so the tests read
                // and answer them.
                page->setMenuPresenter (menus.presenter());
                page->setAlertPresenter (alerts.presenter());
                page->setBounds (0, 0, 400, 692);
            });
    }

    void TearDown() override
    {
        run (
            [this]
            {
                // The recorded result handlers are dropped before the page they act on is deleted.
                menus.shown.clear();
                // The base TearDown deletes the look-and-feel, so the page lets go of it and is
                // destroyed first.
                page->setLookAndFeel (nullptr);
                page.reset();
            });

        ProductListTest::TearDown();
    }

    void send (const juce::String& message)
    {
        // Calls the listener directly and synchronously, with no broadcaster in between.
        run ([&] { page->actionListenerCallback (message); });
    }

    // Every row as the model makes it for an empty list box.
    juce::StringArray readRows()
    {
        juce::StringArray rows;

        run (
            [&]
            {
                for (int row = 0; row < page->getNumRows(); ++row)
                {
                    // With no component to reuse the model makes a new one; the unique_ptr deletes
                    // it after it is described.
                    std::unique_ptr<juce::Component> component (page->refreshComponentForRow (row, false, nullptr));
                    rows.add (testing_support::describeRow (component.get()));
                }
            });

        return rows;
    }

    // What the list box shows in a row now.
    testing_support::RowView shownRow (int row)
    {
        testing_support::RowView view;

        run (
            [&]
            {
                // The page's list box is the first ListBox child, and the cell is the one it
                // currently shows for the row.
                auto* cell = dynamic_cast<BXDownloadCellComponent*> (
                    findChild<juce::ListBox> (*page)->getComponentForRowNumber (row));
                ASSERT_NE (cell, nullptr);
                view = testing_support::viewRow (*cell);
            });

        return view;
    }

    // The titles of the entries in a category, in its order.
    juce::StringArray titlesOf (const std::string& category)
    {
        juce::StringArray titles;

        run (
            [&]
            {
                const auto* database = VYXHubDatabase::getInstance();

                // A category the database does not have gives an empty list.
                if (const auto* indices = database->getCategoryEntries (category))
                    for (const auto index : *indices)
                        titles.add (juce::String::fromUTF8 (database->getEntryTitle (index).c_str()));
            });

        return titles;
    }

    size_t countRequests (const std::string& path) const
    {
        const auto requests = server.getRequests();
        // Counts every recorded request with exactly this path, across the whole test.
        return (size_t) std::count_if (requests.begin(), requests.end(),
                                       [&] (const standin::Request& r) { return r.path == path; });
    }

    DownloadItem* findItem (const juce::String& title)
    {
        DownloadItem* item = nullptr;
        // The pointer is only compared for identity by the tests.
        run ([&] { item = VYXHubDownloader::getInstance()->findItem (title.toStdString()); });
        return item;
    }

    size_t countMenus()
    {
        size_t count = 0;
        run ([&] { count = menus.shown.size(); });
        return count;
    }

    // Clicks the list's menu button and gives the menu's items.
    std::vector<MenuItemView> openListMenu()
    {
        run ([this] { findChild<juce::ImageButton> (*page)->triggerClick(); });
        // Lets any work the click posted to the message thread finish before the recorder is read.
        testing_support::flushMessageThread();

        std::vector<MenuItemView> items;
        // Empty when the click showed no menu.
        run ([&] { items = menus.shown.empty() ? items : testing_support::describeMenu (menus.shown.back().menu); });
        return items;
    }

    void answerLastMenu (int result)
    {
        run (
            [&]
            {
                // Moved out and popped before the handler runs, so a handler that shows another
                // menu pushes onto the remaining list.
                auto shown = std::move (menus.shown.back());
                menus.shown.pop_back();
                shown.onResult (result);
            });

        testing_support::flushMessageThread();
    }

    testing_support::MenuRecorder menus;   // message thread
    std::unique_ptr<YourProductComponent> page;
};

TEST_F (UiProductList, RowsFollowTheCategories)
{
    {
        SCOPED_TRACE ("before the first pass there are no categories");

        run (
            [this]
            {
                EXPECT_EQ (page->getNumRows(), 0);

                auto* offered = new BXPluginTitleCellComponent();
                juce::Component::SafePointer<juce::Component> watch (offered);
                // Before any pass there are no rows, so any row is out of range: the model returns
                // null and deletes the component it was offered.
                EXPECT_EQ (page->refreshComponentForRow (0, false, offered), nullptr);
                EXPECT_EQ (watch, nullptr) << "the offered component is deleted";
            });
    }

    // Each case expects, in order: a row per owned title, the notice only when nothing is owned,
    // the header only when there are demos, then a row per demo. The first case gives 1 + 1 + 21 =
    // 23 rows, the second 1 + 1 + 20 = 22, the third 25 rows with neither notice nor header.
    const struct
    {
        const char* what;
        std::vector<int> products;
        int owned, demos;
    } cases[] = {
        { "no owned plug-ins: the notice, the header, the demos", {}, 0, 21 },
        { "one owned plug-in, then the header and the demos", { 0 }, 1, 20 },
        { "every demo owned: no header", { 41, 47 }, 25, 0 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        setOwnedProducts (c.products);
        ASSERT_EQ (runPass(), "databaseupdate");

        const auto owned = titlesOf ("plugins");
        const auto demos = titlesOf ("demos");
        ASSERT_EQ (owned.size(), c.owned);
        ASSERT_EQ (demos.size(), c.demos);

        juce::StringArray expected;

        for (const auto& title : owned)
            expected.add ("download " + title);

        if (owned.isEmpty())
            expected.add ("notice");

        if (! demos.isEmpty())
            expected.add ("header");

        for (const auto& title : demos)
            expected.add ("download " + title);

        EXPECT_EQ (readRows(), expected);

        run (
            [&]
            {
                const auto count = page->getNumRows();
                EXPECT_EQ (count, expected.size());

                // Rows count and count + 1 lie past the end and -1 before the start; each returns
                // null and deletes the offered cell.
                for (const auto row : { count, count + 1, -1 })
                {
                    auto* offered = new BXDownloadCellComponent (nullptr);
                    juce::Component::SafePointer<juce::Component> watch (offered);
                    EXPECT_EQ (page->refreshComponentForRow (row, false, offered), nullptr) << row;
                    EXPECT_EQ (watch, nullptr) << row;
                }
            });
    }
}

TEST_F (UiProductList, ReusesARowForAnotherEntry)
{
    setOwnedProducts ({ 27 });   // MORVENT: no picture, not installed
    ASSERT_EQ (runPass(), "databaseupdate");

    const auto demos = titlesOf ("demos");
    const auto zuq = demos.indexOf ("ZUQ 4150");   // a picture and a black title
    ASSERT_GE (zuq, 0);

    run (
        [&]
        {
            auto* first = page->refreshComponentForRow (0, false, nullptr);
            auto* row = dynamic_cast<BXDownloadCellComponent*> (first);
            ASSERT_NE (row, nullptr);
            row->setLookAndFeel (lookAndFeel.get());
            row->setSize (400, 80);

            const auto before = testing_support::viewRow (*row);
            // The pixel at (150, 70) of the 400 by 80 row, taken while MORVENT shows no picture.
            const auto plate = row->createComponentSnapshot (row->getLocalBounds()).getPixelAt (150, 70);
            EXPECT_EQ (before.title, "MORVENT");
            EXPECT_EQ (before.actionText, "Download");

            // One owned row, the header, then the demos.
            auto* reused = page->refreshComponentForRow (2 + zuq, false, first);
            // A download cell offered for a download row is refilled, not replaced.
            EXPECT_EQ (reused, first);

            const auto after = testing_support::viewRow (*row);
            EXPECT_EQ (after.title, "ZUQ 4150");
            EXPECT_EQ (after.titleColour, juce::Colour (0xff000000));
            EXPECT_EQ (after.subtitleColour, juce::Colour (0xff000000));
            EXPECT_EQ (after.actionText, "Try Demo");
            EXPECT_EQ (after.buttonColour, juce::Colour (0xfff08a36));

            const auto pictured = row->createComponentSnapshot (row->getLocalBounds()).getPixelAt (150, 70);
            EXPECT_TRUE (testing_support::coloursNear (plate, juce::Colour (0xff303239)));
            // Moving more than 8 in some channel from the plate shows that ZUQ 4150's picture is
            // drawn there now.
            EXPECT_FALSE (testing_support::coloursNear (pictured, plate, 8)) << "the picture replaced the plate";

            // The header's place: another kind of row, so a new one.
            juce::Component::SafePointer<juce::Component> watch (reused);
            // The row is about to be deleted, so it releases the look-and-feel first.
            row->setLookAndFeel (nullptr);
            std::unique_ptr<juce::Component> header (page->refreshComponentForRow (1, false, reused));
            EXPECT_EQ (watch, nullptr);
            EXPECT_NE (dynamic_cast<BXPluginTitleCellComponent*> (header.get()), nullptr);
        });
}

TEST_F (UiProductList, BrowserOnlyTitlesOpenTheirPageEveryTime)
{
    setOwnedProducts ({ 49, 50 });
    setFeed ({ { "VELM Pocketry 3", "3.0", "https://velm.example/pocketry3" },
               { "VELM Pocketry 3 Plugins", "3.0", "HTTP://velm.example/pocketry3-plugins" } });
    ASSERT_EQ (runPass(), "databaseupdate");

    // The title is every word after the first, joined with single blanks.
    send ("download VELM Pocketry 3 Plugins");
    // The tab and the newline separate words like a blank, so this gives the title "VELM Pocketry
    // 3".
    send ("download\tVELM\nPocketry 3");
    // Sent again to show a repeated request opens the page again.
    send ("download VELM Pocketry 3 Plugins");

    const std::vector<juce::StringArray> opened {
        { "xdg-open", "HTTP://velm.example/pocketry3-plugins" },
        { "xdg-open", "https://velm.example/pocketry3" },
        { "xdg-open", "HTTP://velm.example/pocketry3-plugins" },
    };
    EXPECT_EQ (launcher.getLaunches(), opened);
    EXPECT_EQ (findItem ("VELM Pocketry 3"), nullptr) << "nothing is registered for them";
    EXPECT_EQ (findItem ("VELM Pocketry 3 Plugins"), nullptr);
    // Opening a page registers no item and raises no alert.
    EXPECT_TRUE (alerts.get().isEmpty());

    // Two blanks make an empty word, so this title is not the browser-only
    // one: a download is asked for, which has no address and cannot start.
    launcher.clear();
    // The title here is " VELM Pocketry 3", with a leading blank, which matches no browser-only
    // item.
    send ("download  VELM Pocketry 3");
    EXPECT_TRUE (launcher.getLaunches().empty());
    EXPECT_EQ (alerts.get(), juce::StringArray ("Error / Cannot start downloading the file"));
    // The failed item has the same title with the leading blank.
    EXPECT_EQ (findItem (" VELM Pocketry 3"), nullptr) << "the item that could not start is removed";
}

TEST_F (UiProductList, BrowserOnlyTitlesOpenOnlyWebAddresses)
{
    setOwnedProducts ({ 49 });

    // Only the https address with a host opens; the other schemes, the bare path, a scheme with no
    // host and the empty address each raise one alert and launch nothing.
    const struct
    {
        const char* address;
        bool opened;
    } cases[] = {
        { "https://velm.example/pocketry3", true },
        { "file:///etc/passwd", false },
        { "javascript:alert(1)", false },
        { "/usr/bin/xterm", false },
        { "https://", false },
        { "", false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.address);
        setFeed ({ { "VELM Pocketry 3", "3.0", c.address } });
        // A pass per case, so the database carries this case's address.
        ASSERT_EQ (runPass(), "databaseupdate");

        launcher.clear();
        const auto alertsBefore = alerts.get().size();
        send ("download VELM Pocketry 3");

        if (c.opened)
        {
            EXPECT_EQ (launcher.getLaunches(), (std::vector<juce::StringArray> { { "xdg-open", c.address } }));
            EXPECT_EQ (alerts.get().size(), alertsBefore);
        }
        else
        {
            EXPECT_TRUE (launcher.getLaunches().empty());
            EXPECT_EQ (alerts.get().size(), alertsBefore + 1);
            EXPECT_EQ (alerts.get()[alertsBefore], "Error / Cannot start downloading the file");
        }
    }
}

TEST_F (UiProductList, DownloadStartsOnlyWithoutALiveItem)
{
    // Owned, in this order: MORVENT (0), SORVANTHINE (21), YW-26 (23), Tarquel (24).
    setOwnedProducts ({ 27, 5, 1, 2 });
    // Each held installer announces 1000 bytes and sends 10, so those downloads stay running at 1%
    // until broken off.
    setFeed ({ { "MORVENT", "1.0", hold ("morvent.exe", 1000, 10), 1000 },
               { "SORVANTHINE", "1.0", hold ("sorvanthine.exe", 1000, 10), 1000 },
               listed ("YW-26", "1.0"),
               { "Tarquel", "1.0", hold ("tarquel.exe", 1000, 10), 1000 } });
    ASSERT_EQ (runPass(), "databaseupdate");
    run ([this] { page->refreshList(); });

    // MORVENT idle, SORVANTHINE running, YW-26 completed, Tarquel failed.
    DownloadItem* idle = nullptr;
    run ([&] { idle = VYXHubDownloader::getInstance()->addDownload ("MORVENT"); });
    ASSERT_NE (idle, nullptr);
    ASSERT_EQ (startDownload ("SORVANTHINE"), DownloadItem::Downloading);
    ASSERT_EQ (startDownload ("YW-26"), DownloadItem::Downloading);
    ASSERT_TRUE (waitForDownloadState ("YW-26", DownloadItem::Completed));
    ASSERT_EQ (startDownload ("Tarquel"), DownloadItem::Downloading);
    // Both held requests must have reached the server before they are broken, so both fail.
    ASSERT_TRUE (testing_support::waitUntil (
        [this] { return countRequests ("/held/tarquel.exe") == 1 && countRequests ("/held/sorvanthine.exe") == 1; }));
    breakHeldAnswers();
    ASSERT_TRUE (waitForDownloadState ("Tarquel", DownloadItem::Failed));
    ASSERT_TRUE (waitForDownloadState ("SORVANTHINE", DownloadItem::Failed));
    // Its second request is under way and held again, as the generation has moved on.
    ASSERT_EQ (startDownload ("SORVANTHINE"), DownloadItem::Downloading) << "running again";

    const auto running = findItem ("SORVANTHINE");
    const auto completed = findItem ("YW-26");
    const auto requests = [this] (const char* file)
    {
        return countRequests (std::string ("/held/") + file);
    };
    // Waits until the restart's request has reached the server, so the later checks compare
    // against 2.
    ASSERT_TRUE (testing_support::waitUntil ([&] { return requests ("sorvanthine.exe") == 2; }));

    for (const auto* title : { "MORVENT", "SORVANTHINE", "YW-26", "Tarquel" })
        send (juce::String ("download ") + title);

    EXPECT_EQ (findItem ("MORVENT"), idle);
    EXPECT_EQ (downloadState ("MORVENT"), DownloadItem::Idle);
    // The idle item is kept and no request for it was made.
    EXPECT_EQ (requests ("morvent.exe"), 0u);

    EXPECT_EQ (findItem ("SORVANTHINE"), running);
    // Still 2: the running item was neither replaced nor restarted.
    EXPECT_EQ (requests ("sorvanthine.exe"), 2u);

    EXPECT_EQ (findItem ("YW-26"), completed);
    EXPECT_EQ (downloadState ("YW-26"), DownloadItem::Completed);

    // A failed item is replaced by a new one, which starts.
    EXPECT_EQ (downloadState ("Tarquel"), DownloadItem::Downloading);
    // The replacement's request is the second for this file.
    EXPECT_TRUE (testing_support::waitUntil ([&] { return requests ("tarquel.exe") == 2; }));

    // The rows were re-read: the idle item counts as no download.
    EXPECT_TRUE (shownRow (0).actionShown) << "MORVENT";
    EXPECT_TRUE (shownRow (1).barShown) << "SORVANTHINE";
    EXPECT_TRUE (shownRow (2).menuShown) << "YW-26";
    EXPECT_TRUE (shownRow (3).barShown) << "Tarquel";

    // The manager reported the two failures; the list itself raised nothing.
    EXPECT_EQ (alerts.get(),
               juce::StringArray ({ "Error / Cannot download the file", "Error / Cannot download the file" }));
}

TEST_F (UiProductList, ActionsCompareWithCase)
{
    setOwnedProducts ({ 27 });
    ASSERT_EQ (runPass(), "databaseupdate");

    // The action word only matches "download" or "humberger" in lower case followed by a blank;
    // every other message here is ignored without a menu, alert, item or launch.
    for (const auto* message : { "Download MORVENT", "DOWNLOAD MORVENT", "Humberger MORVENT", "HUMBERGER MORVENT",
                                 "downloadMORVENT", "", " ", "\"download MORVENT\"" })
    {
        SCOPED_TRACE (message);
        send (message);
    }

    EXPECT_EQ (findItem ("MORVENT"), nullptr);
    EXPECT_EQ (countMenus(), 0u);
    EXPECT_TRUE (alerts.get().isEmpty());
    EXPECT_TRUE (launcher.getLaunches().empty());
}

TEST_F (UiProductList, DownloadAllUpdatesNeedsACandidate)
{
    const struct
    {
        const char* what;
        std::vector<int> products;
        bool installed;
        const char* feedVersion;
        bool enabled;
    } cases[] = {
        { "installed and up to date", { 0 }, true, "1.2.3.4", false },
        { "installed, the feed is newer", { 0 }, true, "1.2.3.5", true },
        { "not installed", { 0 }, false, "1.2.3.4", true },
        { "only the browser-only items remain", { 49, 50 }, false, "1.0", false },
        { "nothing owned", {}, false, "1.0", false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        // Clearing the Wine prefix removes an installation left by the case before.
        platform::getWinePrefix().deleteRecursively();

        if (c.installed)
            install ("RavoLent");

        setOwnedProducts (c.products);
        setFeed ({ listed ("RavoLent", c.feedVersion), listed ("VELM Pocketry 3", c.feedVersion),
                   listed ("VELM Pocketry 3 Plugins", c.feedVersion) });
        ASSERT_EQ (runPass(), "databaseupdate");

        const auto sent = layoutLog.getMessages().size();
        const auto items = openListMenu();
        EXPECT_EQ (items, (std::vector<MenuItemView> { { 1, "Download all updates", c.enabled, false, nullptr } }));

        // Result 0 dismisses the menu, and nothing is sent on the layout broadcaster.
        answerLastMenu (0);
        testing_support::flushMessageThread();
        EXPECT_EQ (layoutLog.getMessages().size(), sent) << "dismissed";

        if (c.enabled)
        {
            openListMenu();
            answerLastMenu (1);
            EXPECT_TRUE (testing_support::waitUntil ([&] { return layoutLog.getMessages().size() == sent + 1; }));
            // The one message the menu's item sends.
            EXPECT_EQ (layoutLog.getMessages()[sent], "downloadAll");
        }
    }
}

TEST_F (UiProductList, UninstallStartsTheRecordsUninstaller)
{
    setOwnedProducts ({ 0, 2 });
    const auto uninstaller = installUninstaller ("RavoLent");
    install ("Tarquel");   // no uninstaller
    ASSERT_EQ (runPass(), "databaseupdate");

    const struct
    {
        const char* title;
        int result;
        bool starts;
    } cases[] = {
        { "RavoLent", 0, false },   // dismissed
        { "ravolent", 1, false },   // titles compare exactly
        { "Tarquel", 1, false },    // its uninstaller is missing
        { "QRB-Z", 1, false },      // not installed
        { "RavoLent", 1, true },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.title) + " " + juce::String (c.result));
        launcher.clear();
        // The menu shows its single Uninstall item whatever the title, even for ones that cannot
        // be uninstalled.
        send (juce::String ("humberger ") + c.title);

        std::vector<MenuItemView> items;
        run ([&] { items = testing_support::describeMenu (menus.shown.back().menu); });
        EXPECT_EQ (items, (std::vector<MenuItemView> { { 1, "Uninstall", true, false, nullptr } }));

        // Answered after another pass has replaced the model the menu came from.
        ASSERT_EQ (runPass(), "databaseupdate");
        answerLastMenu (c.result);

        const auto launches = launcher.getLaunches();

        if (c.starts)
        {
            ASSERT_EQ (launches.size(), 1u);
            // The uninstaller's path is the last argument of the one launch.
            EXPECT_EQ (launches[0][launches[0].size() - 1], uninstaller.getFullPathName());
        }
        else
        {
            EXPECT_TRUE (launches.empty());
        }
    }

    // No case raises an alert, including the missing uninstaller and the title that is not
    // installed.
    EXPECT_TRUE (alerts.get().isEmpty());
}
