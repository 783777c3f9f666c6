#include "tests/ui/ProductListTest.h"

#include "tests/support/ProductsAnswer.h"

#include "catalogue/PluginInfo.h"
#include "hub/downloads/DownloadItem.h"
#include "hub/downloads/FinishedDownload.h"
#include "hub/downloads/VYXHubDownloader.h"
#include "hub/feed/CDataSource.h"
#include "platform/SystemFolders.h"
#include "tests/catalogue/PeFixtures.h"
#include "ui/Utf8Text.h"

#include <algorithm>

namespace testing_support
{
    std::vector<MenuItemView> describeMenu (const juce::PopupMenu& menu)
    {
        std::vector<MenuItemView> items;

        for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
        {
            const auto& item = it.getItem();
            // A custom item's wrapper holds the component the item shows as its first child; items
            // without one get null.
            auto* custom = item.customComponent != nullptr ? item.customComponent->getChildComponent (0) : nullptr;
            items.push_back ({ item.itemID, item.text, item.isEnabled, item.isSeparator, custom });
        }

        return items;
    }

    ui::MenuPresenter MenuRecorder::presenter()
    {
        return
            [this] (juce::PopupMenu menu, const juce::PopupMenu::Options& options, std::function<void (int)> onResult)
        {
            // The menu is stored, never shown; a test later calls onResult itself. The lambda
            // captures this, so the recorder must outlive every presenter it hands out.
            shown.push_back ({ std::move (menu), options, std::move (onResult) });
        };
    }

    hub::AlertSink AlertRecorder::presenter()
    {
        return [this] (const juce::String& title, const juce::String& message)
        {
            add (title, message);
        };
    }

    void AlertRecorder::add (const juce::String& title, const juce::String& message)
    {
        // Locked because get may run on the test's thread while an alert is being added on
        // another.
        const std::lock_guard<std::mutex> guard (lock);
        alerts.add (title + " / " + message);
    }

    juce::StringArray AlertRecorder::get() const
    {
        const std::lock_guard<std::mutex> guard (lock);
        // A copy, so the caller reads it without holding the lock.
        return alerts;
    }

    ProductListTest::ProductListTest()
    {
        server.routePrefix ("GET", "/held/",
                            [this] (const standin::Request& request)
                            {
                                // The file name after the prefix: "/held/morvent.exe" gives
                                // "morvent.exe".
                                const auto name = request.path.substr (std::string ("/held/").size());
                                HeldAnswer answer;

                                {
                                    // The answer is copied out under the lock, so the lock is not
                                    // held while the body is sent.
                                    const std::lock_guard<std::mutex> guard (heldLock);
                                    const auto found = heldAnswers.find (name);

                                    // A name never passed to hold gets a 404.
                                    if (found == heldAnswers.end())
                                        return standin::Response::text (404, "No such file.\n");

                                    answer = found->second;
                                }

                                standin::Response response;
                                response.headers = { { "Content-Type", "application/octet-stream" } };
                                // The full total is announced although only sent bytes follow, so
                                // the client sees a partial transfer: for total 1000 and sent 10
                                // it reports 10 of 1000 bytes.
                                response.contentLength = answer.total;
                                // Each response keeps the generation current when it was made;
                                // breakHeldAnswers raising the counter is what lets this answer
                                // end.
                                response.producer = [this, answer, generation = heldGeneration.load()] (
                                                        const standin::BodyWriter& write)
                                {
                                    // One write, so the client reports the fraction at once.
                                    const std::string part ((size_t) answer.sent, 'h');

                                    // A failed write means the client is gone, so there is nothing
                                    // to hold.
                                    if (! write (part.data(), part.size()))
                                        return;

                                    // Holds in short sleeps until the generation changes or the
                                    // server stops; returning then leaves the body short of its
                                    // announced length.
                                    while (heldGeneration == generation && server.sleepUnlessStopping (5))
                                    {
                                    }
                                };
                                return response;
                            });

        if (services.start())
        {
            // Held in optionals so the roots are set only when the services run; SetUp fails the
            // test through started otherwise.
            accountRoot.emplace ("QUILLON_ACCOUNT_ROOT", server.getRootUrl());
            updateRoot.emplace ("QUILLON_UPDATE_ROOT", server.getRootUrl());
            started = true;
        }
    }

    ProductListTest::~ProductListTest()
    {
        // Ends the held answers before what they read goes.
        server.stop();
    }

    void ProductListTest::SetUp()
    {
        ASSERT_TRUE (started) << "the stand-in services did not start";

        // The process-wide session, as the program's database uses it.
        auto& session = *AccountSession::getInstance();
        const auto proof = session.beginSignIn();
        ASSERT_TRUE (session.setAuthorizationCode (accounts.getIssuedCode(), proof.state));
        ASSERT_TRUE (session.exchangeAuthorizationCode());

        // Shared by every download of the process.
        hub::prepareExtractionFolder().deleteRecursively();

        // The look-and-feel, the broadcaster and the download connection are made on the message
        // thread, as the header's notes on their fields require.
        run (
            [this]
            {
                lookAndFeel = std::make_unique<VYXHubLookAndFeel>();
                layoutBroadcaster = std::make_unique<juce::ActionBroadcaster>();
                layoutBroadcaster->addActionListener (&layoutLog);

                // Every database announcement is recorded; runPass and countAvatarUpdates read
                // them.
                VYXHubDatabase::getInstance()->getBroadcaster().addActionListener (&databaseLog);

                downloads = std::make_unique<hub::DownloaderConnection> (alerts.presenter());
            });
    }

    void ProductListTest::TearDown()
    {
        run (
            [this]
            {
                auto* downloader = VYXHubDownloader::getInstance();

                // A while loop, since a title may have more than one item; findItem takes the
                // UTF-8 title and removeItem a juce::String, hence fromUtf8.
                for (const auto& plugin : kPlugins)
                    while (downloader->findItem (plugin.title) != nullptr)
                        downloader->removeItem (ui::fromUtf8 (plugin.title));

                // The download connection goes before the database is deleted.
                downloads.reset();

                // Deleting the instance means the next test's getInstance builds a fresh database.
                VYXHubDatabase::deleteInstance();
                layoutBroadcaster.reset();
                lookAndFeel.reset();
            });
    }

    void ProductListTest::setOwnedProducts (const std::vector<int>& numbers)
    {
        accounts.setProducts (productsAnswer (numbers));
    }

    void ProductListTest::setFeed (const std::vector<Listing>& listings)
    {
        std::vector<standin::FeedItem> items;

        // Every item is placed in the "Windows" category; the three trailing fields stay empty.
        for (const auto& listing : listings)
            items.push_back ({ listing.title, "Windows", listing.version, listing.url, listing.length, "", "", "" });

        updates.setFeedItems (items);
    }

    ProductListTest::Listing ProductListTest::listed (const std::string& title, const std::string& version) const
    {
        // Keeps the default item's address and length and swaps in the given version.
        for (const auto& item : updates.getDefaultItems())
            if (item.title == title && item.category == "Windows")
                return { title, version, item.url, item.length };

        // A non-fatal failure; the listing returned has no address and length 0.
        ADD_FAILURE() << "no default item for " << title;
        return { title, version, {}, 0 };
    }

    juce::String ProductListTest::runPass()
    {
        // Counts announcements starting with "databaseupdate", so a variant with extra text counts
        // too.
        const auto count = [this]
        {
            const auto messages = databaseLog.getMessages();
            return std::count_if (messages.begin(), messages.end(),
                                  [] (const juce::String& m) { return m.startsWith ("databaseupdate"); });
        };

        const auto before = count();
        // Taken as a count before the refresh, so an older announcement cannot satisfy the wait.
        run ([] { VYXHubDatabase::getInstance()->startRefresh(); });

        if (! waitUntil ([&] { return count() > before; }, 30000))
        {
            ADD_FAILURE() << "no announcement";
            return {};
        }

        const auto messages = databaseLog.getMessages();

        // Newest first: the latest announcement is returned whole, so a test comparing it with
        // "databaseupdate" sees any suffix.
        for (auto i = messages.size(); --i >= 0;)
            if (messages[i].startsWith ("databaseupdate"))
                return messages[i];

        return {};
    }

    int ProductListTest::countAvatarUpdates() const
    {
        const auto messages = databaseLog.getMessages();
        // Exact matches only, unlike the prefix match in runPass.
        return (int) std::count (messages.begin(), messages.end(), juce::String ("avatarupdated"));
    }

    void ProductListTest::install (const juce::String& folderName)
    {
        const auto setup =
            platform::getCommonApplicationDataFolder().getChildFile (folderName).getChildFile ("Setup.exe");
        // ASSERT is allowed here because the function returns void.
        ASSERT_TRUE (setup.getParentDirectory().createDirectory());
        ASSERT_TRUE (PeFixtures::get().versioned.copyFileTo (setup));
    }

    juce::File ProductListTest::installUninstaller (const juce::String& folderName)
    {
        const auto uninstaller = platform::getProgramFilesFolder()
                                     .getChildFile ("VELM")
                                     .getChildFile (folderName)
                                     .getChildFile ("unins000.exe");
        // EXPECT rather than ASSERT, since a fatal gtest assertion can only sit in a function
        // returning void.
        EXPECT_TRUE (uninstaller.getParentDirectory().createDirectory());
        EXPECT_TRUE (PeFixtures::get().versioned.copyFileTo (uninstaller));
        return uninstaller;
    }

    std::string ProductListTest::hold (const std::string& name, std::uint64_t total, std::uint64_t sent)
    {
        const std::lock_guard<std::mutex> guard (heldLock);
        // The same name again replaces the earlier total and sent.
        heldAnswers[name] = { total, sent };
        return server.getRootUrl() + "held/" + name;
    }

    void ProductListTest::breakHeldAnswers()
    {
        // Answers created after this capture the new value and are held again.
        ++heldGeneration;
    }

    int ProductListTest::startDownload (const juce::String& title)
    {
        // Stays -1 when addDownload gives no item.
        auto state = -1;

        run (
            [&]
            {
                auto* downloader = VYXHubDownloader::getInstance();

                // A short download may have ended on its own thread before
                // its state is read here: a start that runs counts as
                // Downloading whatever the transfer has done since.
                if (auto* item = downloader->addDownload (title))
                    state = item->start (downloader) ? (int) DownloadItem::Downloading : item->getState();
            });

        return state;
    }

    int ProductListTest::downloadState (const juce::String& title)
    {
        // -1 when the manager has no item with the title.
        auto state = -1;

        run (
            [&]
            {
                if (auto* item = VYXHubDownloader::getInstance()->findItem (title.toStdString()))
                    state = item->getState();
            });

        return state;
    }

    double ProductListTest::downloadProgress (const juce::String& title)
    {
        // -1.0 when the manager has no item with the title.
        auto progress = -1.0;

        run (
            [&]
            {
                if (auto* item = VYXHubDownloader::getInstance()->findItem (title.toStdString()))
                    progress = item->getProgress();
            });

        return progress;
    }

    bool ProductListTest::waitForDownloadState (const juce::String& title, int state)
    {
        // Each poll reads the state through run on the message thread; gives false once the 20000
        // limit passes first.
        return waitUntil ([&] { return downloadState (title) == state; }, 20000);
    }
}
