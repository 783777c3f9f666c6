#include "catalogue/PluginInfo.h"
#include "tests/hub/HubDatabaseTest.h"

#include <thread>

using testing_support::HubDatabaseTest;
using Clock = std::chrono::steady_clock;

namespace
{
    constexpr const char* feedPath = standin::UpdateStandIn::feedPath;

    // Red counts the column and green the row, so a pixel tells where it came from.
    std::string positionPicture (int width, int height)
    {
        // For example, pixel (50, 0) is red 50 and green 0. Beyond 255, positions wrap.
        juce::Image image (juce::Image::RGB, width, height, false);

        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x)
                image.setPixelAt (x, y, juce::Colour ((juce::uint8) (x % 256), (juce::uint8) (y % 256), 0));

        juce::MemoryOutputStream out;
        // PNG is lossless, so once decoded, each pixel still gives its position.
        juce::PNGImageFormat().writeImageToStream (image, out);
        return std::string ((const char*) out.getData(), out.getDataSize());
    }
}

using HubDatabase = HubDatabaseTest;

TEST_F (HubDatabase, AnnouncesEachPassWithTheAccountsResult)
{
    const struct
    {
        const char* what;
        std::function<void()> prepare;
        const char* announcement;
        AccountResult result;
    } cases[] = {
        { "not signed in: the pass waits a second", [] {}, "databaseupdate 2", AccountResult::notSignedIn },
        { "the account answered", [this] { signIn(); }, "databaseupdate", AccountResult::answered },
        { "the refresh of a refused token failed",
          [this]
          {
              // The user call answers 401 and the token call 400, which leads to the tokenInvalid
              // result and the code 3.
              accounts.setControl ("api/user", { 401, {}, {}, 0 });
              accounts.setControl ("oauth/token", { 400, {}, {}, 0 });
          },
          "databaseupdate 3", AccountResult::tokenInvalid },
    };

    // The cases share one database and run in order. The sign-in from the second case persists, so
    // the third case's refused user and token calls meet a signed-in session.
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        c.prepare();

        const auto started = Clock::now();
        EXPECT_EQ (runPass(), c.announcement);
        // lastTime gives an optional time. It is dereferenced because runPass has just seen the
        // announcement.
        const auto took = *log->lastTime ("databaseupdate") - started;

        EXPECT_EQ (database->getAccountResult(), c.result);
        EXPECT_FALSE (database->isBusy());

        if (c.result == AccountResult::notSignedIn)
        {
            // Only the not-signed-in pass must take at least a second before it announces. In
            // every case, 21 entries remain afterwards, the count of demo items alone.
            EXPECT_GE (took, std::chrono::milliseconds (1000));
        }

        // Whatever the account said, the entries were rebuilt.
        EXPECT_EQ (read ([] (const VYXHubDatabase& d) { return d.getNumEntries(); }), 21);
    }
}

TEST_F (HubDatabase, AStartDuringAPassIsLost)
{
    signIn();
    // The feed delay keeps the first pass busy while the second start arrives.
    updates.setFeedDelay (300);
    startRefresh();
    ASSERT_TRUE (testing_support::waitUntil ([this] { return countRequests (feedPath) == 1; }));

    EXPECT_TRUE (database->isBusy());
    startRefresh();
    ASSERT_TRUE (testing_support::waitUntil ([this] { return countAnnouncements() == 1; }));

    // Read on the message thread, after the announcement has been delivered there.
    EXPECT_TRUE (read ([] (VYXHubDatabase& d) { return ! d.isThreadRunning() && ! d.isBusy(); }));
    // Single counts of the feed and user requests show the second start made no requests of its
    // own.
    EXPECT_EQ (countRequests (feedPath), 1u);
    EXPECT_EQ (countRequests ("/api/user"), 1u);
    EXPECT_EQ (countAnnouncements(), 1u);
}

TEST_F (HubDatabase, AStartOnTheAnnouncementIsNotLost)
{
    // Starts the next pass as soon as the announcement arrives, as the
    // interface does after a sign-in.
    struct Restarter final : public juce::ActionListener
    {
        explicit Restarter (VYXHubDatabase& d)
            : database (d)
        {
        }

        void actionListenerCallback (const juce::String& message) override
        {
            // restarts-- > 0 lets exactly three restarts through, so the first pass plus three
            // more gives the four announcements awaited below.
            if (message.startsWith ("databaseupdate") && restarts-- > 0)
                database.startRefresh();
        }

        VYXHubDatabase& database;
        int restarts = 3;
    };

    signIn();
    Restarter restarter (*database);
    // The listener is added and removed on the message thread, the thread the broadcaster delivers
    // on.
    testing_support::runOnMessageThread ([&] { database->getBroadcaster().addActionListener (&restarter); });

    startRefresh();
    EXPECT_TRUE (testing_support::waitUntil ([this] { return countAnnouncements() == 4; })) << countAnnouncements();
    EXPECT_FALSE (database->isBusy());

    // Removed before restarter goes out of scope, because the broadcaster keeps its address.
    testing_support::runOnMessageThread ([&] { database->getBroadcaster().removeActionListener (&restarter); });
}

TEST_F (HubDatabase, DeletingDuringAPassEndsItAtOnce)
{
    signIn();
    setOwnedProducts ({ 41 });

    const struct
    {
        const char* what;
        std::function<void()> delay;
        const char* heldPath;
    } cases[] = {
        { "the update service delays its answer for a minute", [this] { updates.setFeedDelay (60000); }, feedPath },
        { "the account service delays its answer for a minute",
          [this] {
              accounts.setControl ("api/user", { {}, {}, {}, 60000 });
          },
          "/api/user" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        // Each case starts from a finished pass. Owning product 41 gives 25 entries: items 0 to 6,
        // 9 to 13 and 15 to 27, its own joined with the demo items.
        ASSERT_EQ (runPass(), "databaseupdate");
        c.delay();
        // Clearing the log means the wait below sees only the request this pass holds.
        server.clearRequests();
        startRefresh();
        ASSERT_TRUE (testing_support::waitUntil ([&] { return countRequests (c.heldPath) == 1; }));

        // Meanwhile the message thread still reads the last pass's model whole,
        // and a download's feed lookup does not wait for the network.
        EXPECT_TRUE (database->isBusy());
        EXPECT_EQ (read ([] (const VYXHubDatabase& d) { return d.getNumEntries(); }), 25);
        const auto lookupStarted = Clock::now();
        EXPECT_FALSE (database->getFeedValueForTitle ("YW-26", DataSourceItemKeyURL).empty());
        // The lookup must return within a quarter of the request timeout, which shows it reads the
        // previous model and does not wait on the held request.
        EXPECT_LT (Clock::now() - lookupStarted, hub::updateRequestTimeout / 4) << "it did not wait for the network";

        const auto started = Clock::now();
        deleteDatabase();
        // The held answer would take a minute. Deleting the database within two seconds therefore
        // shows that its pending request was cancelled.
        EXPECT_LT (Clock::now() - started, std::chrono::milliseconds (2000)) << "ended by its cancelled requests";

        // Restores both services and builds a fresh database, so the next case starts clean.
        updates.reset();
        accounts.clearControls();
        makeDatabase();
    }
}

TEST_F (HubDatabase, AccessorsAnswerNothingOutsideTheModel)
{
    signIn();
    setOwnedProducts ({ 27 });   // MORVENT, a row without a picture
    // This URL is only compared as text and is never fetched.
    updates.setFeedItems ({ { "QUORIN", "Windows", "2.0", "http://127.0.0.1:1/q.zip", 1, "", "", "" } });

    // Before the first pass there is no model, so even the plugins category is null.
    EXPECT_EQ (read ([] (const VYXHubDatabase& d) { return d.getCategoryEntries ("plugins"); }), nullptr)
        << "no categories before the first pass";
    ASSERT_EQ (runPass(), "databaseupdate");

    testing_support::runOnMessageThread (
        [this]
        {
            const auto& d = *database;
            const auto count = d.getNumEntries();
            // Product 27 brings item 0, which is not a demo item, so the 21 demos plus it make 22.
            ASSERT_EQ (count, 22);

            // Index -1 and count both lie outside the model and give null, empty text, -1 or an
            // invalid image.
            EXPECT_EQ (d.getEntryPackage (-1), nullptr);
            EXPECT_EQ (d.getEntryPackage (count), nullptr);
            EXPECT_NE (d.getEntryPackage (count - 1), nullptr);
            EXPECT_EQ (d.getEntry (count), nullptr);
            EXPECT_EQ (d.getEntryTitle (count), "");
            EXPECT_EQ (d.getEntryPluginRow (-1), -1);
            EXPECT_FALSE (d.getEntryImage (count).isValid());
            EXPECT_EQ (d.getFeedValue (count, DataSourceItemKeyVersion), "");

            // Category names match exactly, so case and trailing spaces count.
            EXPECT_NE (d.getCategoryEntries ("plugins"), nullptr);
            EXPECT_EQ (d.getCategoryEntries ("Plugins"), nullptr);
            EXPECT_EQ (d.getCategoryEntries ("Demos"), nullptr);
            EXPECT_EQ (d.getCategoryEntries ("demos "), nullptr);

            const auto quorin = d.findEntryByTitle ("QUORIN");
            const auto morvent = d.findEntryByTitle ("MORVENT");
            ASSERT_GE (quorin, 0);
            ASSERT_GE (morvent, 0);
            // Titles are case-sensitive as well.
            EXPECT_EQ (d.findEntryByTitle ("quorin"), -1);

            EXPECT_EQ (d.getFeedValue (quorin, DataSourceItemKeyVersion), "2.0");
            // A key spelled in lower case still finds the version.
            EXPECT_EQ (d.getFeedValue (quorin, "datasourceitemkeyversion"), "2.0");
            EXPECT_EQ (d.getFeedValue (morvent, DataSourceItemKeyVersion), "") << "no feed item for it";
            EXPECT_EQ (d.getFeedValueForTitle ("QUORIN", DataSourceItemKeyURL), "http://127.0.0.1:1/q.zip");
            EXPECT_EQ (d.getFeedValueForTitle ("Quorin", DataSourceItemKeyURL), "");

            EXPECT_EQ (d.getEntryKind (morvent), HubEntry::Kind::Owned);
            EXPECT_EQ (d.getEntryKind (quorin), HubEntry::Kind::Demo);
            EXPECT_FALSE (d.getEntryImage (morvent).isValid());
            EXPECT_EQ (d.getEntryImage (quorin).getBounds(), juce::Rectangle<int> (0, 0, 1000, 200));
            EXPECT_EQ (d.getEntryTextColour (d.findEntryByTitle ("ZUQ 4150")), juce::Colour (0xff000000));
            EXPECT_EQ (d.getEntryTitle (quorin), "QUORIN");
            // The entry's plugin row indexes kPlugins, where this row holds item 19.
            EXPECT_EQ (kPlugins[(size_t) d.getEntryPluginRow (quorin)].itemId, 19);
        });
}

TEST_F (HubDatabase, TheAvatarIsCutToItsCentredSquare)
{
    signIn();

    const struct
    {
        int width, height;
        juce::Point<int> origin;
    } cases[] = {
        { 300, 200, { 50, 0 } },
        { 200, 301, { 0, 50 } },
        { 120, 120, { 0, 0 } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (std::to_string (c.width) + " x " + std::to_string (c.height));
        accounts.setAvatarPicture (positionPicture (c.width, c.height));

        // The avatar has its own avatarupdated message, which can come after the pass's
        // announcement, hence the second wait.
        const auto before = log->startingWith ("avatarupdated").size();
        ASSERT_EQ (runPass(), "databaseupdate");
        ASSERT_TRUE (testing_support::waitUntil ([&] { return log->startingWith ("avatarupdated").size() > before; }));

        const auto avatar = database->getUserAvatar();
        const auto side = std::min (c.width, c.height);
        ASSERT_EQ (avatar.getBounds(), juce::Rectangle<int> (0, 0, side, side));

        // The corner pixels carry their source coordinates, so matching them proves both the
        // offset and that no scaling happened.
        for (const auto corner : { juce::Point<int> (0, 0), juce::Point<int> (side - 1, side - 1) })
        {
            const auto source = c.origin + corner;
            EXPECT_EQ (avatar.getPixelAt (corner.x, corner.y),
                       juce::Colour ((juce::uint8) (source.x % 256), (juce::uint8) (source.y % 256), 0));
        }
    }

    EXPECT_EQ (database->getUserFullName(), "Stand-in User");
    // An invalid image stays invalid rather than being cropped.
    EXPECT_FALSE (VYXHubDatabase::getCentredSquare (juce::Image()).isValid());

    // After forgetAccount, the user's name and email read as empty.
    testing_support::runOnMessageThread ([this] { database->forgetAccount(); });
    EXPECT_EQ (database->getUserFullName(), "");
    EXPECT_EQ (database->getUserEmail(), "");
}

TEST_F (HubDatabase, ReadersSeeOneWholeModelWhileAPassRebuildsIt)
{
    signIn();
    setOwnedProducts ({ 41 });
    ASSERT_EQ (runPass(), "databaseupdate");

    // The next pass owns one product and takes a moment over the feed.
    setOwnedProducts ({ 0 });
    // Product 0 brings only item 25, already a demo item, so the new model has 21 entries, one of
    // them in plugins. The delay widens the window in which reads meet the rebuild.
    updates.setFeedDelay (200);

    std::atomic<bool> passing { true };
    // Calls the accessors from a thread other than the message thread for the whole pass, so they
    // run alongside the rebuild.
    std::thread otherReader (
        [&]
        {
            while (passing)
            {
                database->getFeedValueForTitle ("RavoLent", DataSourceItemKeyVersion);
                database->isBusy();
                database->isSelfUpdateAvailable();
                database->getSelfUpdateURL();
                database->getUserAvatar();
                database->getUserFullName();
                database->getAccountResult();
            }
        });

    startRefresh();
    int reads = 0;

    while (countAnnouncements() < 2)
    {
        testing_support::runOnMessageThread (
            [&]
            {
                const auto& d = *database;
                const auto count = d.getNumEntries();
                const auto* plugins = d.getCategoryEntries ("plugins");
                const auto* demos = d.getCategoryEntries ("demos");
                ASSERT_NE (plugins, nullptr);
                ASSERT_NE (demos, nullptr);
                // A read must see either the old model of 25 entries or the new one of 21, never a
                // mixture.
                ASSERT_TRUE (count == 25 || count == 21) << count;
                EXPECT_EQ ((int) (plugins->size() + demos->size()), count);

                for (const auto index : *plugins)
                {
                    ASSERT_LT (index, count);
                    EXPECT_EQ (d.getEntryKind (index), HubEntry::Kind::Owned);
                    EXPECT_NE (d.getEntryPackage (index), nullptr);
                    d.getFeedValue (index, DataSourceItemKeyVersion);
                }

                ++reads;
            });
    }

    passing = false;
    otherReader.join();

    // More than one read shows that reads also happened while the pass was running.
    EXPECT_GT (reads, 1);
    EXPECT_EQ (read ([] (const VYXHubDatabase& d) { return d.getCategoryEntries ("plugins")->size(); }), 1u);
}
