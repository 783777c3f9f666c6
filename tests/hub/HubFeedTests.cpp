/*
 * Checks how a database update pass pairs update-feed items with the hub's list entries and with
 * the hub's own self-update. Each test shapes the feed through updates, runs a pass that must
 * answer "databaseupdate", and reads back entry versions by index, installer URLs by title, and
 * the self-update availability, URL and length. The cases cover choosing Windows items over Mac
 * ones, title matching that ignores case, comparing the hub's item with the running version,
 * keeping an earlier decision when a later feed lacks the item or fails, replacing pairings on a
 * new feed, an unreachable first pass, and items whose visible marker is not 1.
 */
#include "catalogue/PluginInfo.h"
#include "platform/ApplicationInfo.h"
#include "tests/hub/HubDatabaseTest.h"

#include <map>

using testing_support::HubDatabaseTest;

namespace
{
    // Field order is title, category, version, URL, then a length of 1000 and three empty strings;
    // the category defaults to Windows, the items that entries read.
    standin::FeedItem item (std::string title, std::string version, std::string url, std::string category = "Windows")
    {
        return { std::move (title), std::move (category), std::move (version), std::move (url), 1000, "", "", "" };
    }

    // Same as item, taking a juce::String title so the hub's own name can be passed in any case.
    standin::FeedItem hubItem (const juce::String& title, std::string version, std::string url)
    {
        return item (title.toStdString(), std::move (version), std::move (url));
    }

    const juce::String hubName (platform::applicationName);
    const std::string runningVersion (platform::applicationVersion);   // the cases below are written around it
}

class HubFeed : public HubDatabaseTest
{
protected:
    void SetUp() override
    {
        HubDatabaseTest::SetUp();
        signIn();
    }

    // Each entry's feed version by title, as the list reads it.
    std::map<std::string, std::string> feedVersions()
    {
        return read (
            [] (const VYXHubDatabase& d)
            {
                std::map<std::string, std::string> versions;

                for (int i = 0; i < d.getNumEntries(); ++i)
                    versions[d.getEntryTitle (i)] = d.getFeedValue (i, DataSourceItemKeyVersion);

                return versions;
            });
    }

    // Ordered as (available, URL) to match the make_pair expectations below.
    std::pair<bool, juce::String> selfUpdate() const
    {
        return { database->isSelfUpdateAvailable(), database->getSelfUpdateURL() };
    }
};

TEST_F (HubFeed, EveryEntryReadsItsWindowsItem)
{
    setOwnedProducts ({ 41 });
    ASSERT_EQ (runPass(), "databaseupdate");

    std::map<std::string, standin::FeedItem> windowsItems;

    // Only Windows items are collected; emplace keeps the first item of a repeated title.
    for (const auto& feedItem : updates.getDefaultItems())
        if (feedItem.category == "Windows")
            windowsItems.emplace (feedItem.title, feedItem);

    const auto versions = feedVersions();
    ASSERT_EQ (versions.size(), 25u);

    for (const auto& [title, version] : versions)
    {
        // at() throws for an entry with no Windows item, which fails the test instead of letting
        // it pass quietly.
        const auto& expected = windowsItems.at (title);
        EXPECT_EQ (version, expected.version) << title << ": the Windows item, never the Mac one";
        EXPECT_EQ (database->getFeedValueForTitle (title, DataSourceItemKeyURL), expected.url);
    }

    // The default feed offers the running version.
    EXPECT_EQ (selfUpdate(), std::make_pair (false, juce::String (windowsItems.at (platform::applicationName).url)));
}

// The cases run in order against one database, and several expect what an earlier case left: the
// three "keeps" cases expect the URL of the running-version-plus-".1" case, and the Mac case
// expects the URL from "1.3, older". Reordering them breaks those expectations.
TEST_F (HubFeed, TheHubsOwnItemDecidesTheSelfUpdate)
{
    const auto notXml = [this]
    {
        updates.setFeed ("<html><body>Service unavailable");
    };
    const auto errorPage = [this]
    {
        updates.setFeedStatus (503);
    };

    const struct
    {
        const char* what;
        std::function<void()> serve;
        bool available;
        const char* url;
    } cases[] = {
        { "1.3.8, titled in other case",
          [this] { updates.setFeedItems ({ hubItem (hubName.toLowerCase(), "1.3.8", "http://h/138.exe") }); }, true,
          "http://h/138.exe" },
        { "the running version",
          [this] { updates.setFeedItems ({ hubItem (hubName.toUpperCase(), runningVersion, "http://h/137.exe") }); },
          false, "http://h/137.exe" },
        { "one part more than the running version",
          [this] { updates.setFeedItems ({ hubItem (hubName, runningVersion + ".1", "http://h/1371.exe") }); }, true,
          "http://h/1371.exe" },
        { "a later feed without the hub's item keeps the decision",
          [this] { updates.setFeedItems ({ item ("QUORIN", "9.9", "http://q") }); }, true, "http://h/1371.exe" },
        { "an answer that is not XML keeps it", notXml, true, "http://h/1371.exe" },
        { "an error page keeps it", errorPage, true, "http://h/1371.exe" },
        { "1.3, older", [this] { updates.setFeedItems ({ hubItem (hubName, "1.3", "http://h/13.exe") }); }, false,
          "http://h/13.exe" },
        { "a newer item only for the Mac is not seen",
          [this] { updates.setFeedItems ({ item (platform::applicationName, "2.0", "http://h/mac.dmg", "Mac") }); },
          false, "http://h/13.exe" },
        { "of two items the last decides",
          [this]
          {
              // Of the two hub items 1.4 would be newer, but the last one, 1.3.6, decides: not
              // available, URL h/136.exe.
              updates.setFeedItems ({ hubItem (hubName, "1.4", "http://h/14.exe"), item ("QUORIN", "1.0", "http://q"),
                                      hubItem (hubName, "1.3.6", "http://h/136.exe") });
          },
          false, "http://h/136.exe" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        // Reset restores the default feed, which each case then replaces or breaks; the database
        // keeps its state between cases.
        updates.reset();
        c.serve();
        ASSERT_EQ (runPass(), "databaseupdate");
        EXPECT_EQ (selfUpdate(), std::make_pair (c.available, juce::String (c.url)));
    }
}

TEST_F (HubFeed, TheHubsOwnItemGivesItsInstallersLength)
{
    auto announced = hubItem (hubName, "1.3.8", "http://h/138.exe");
    // The length set as a number comes back as the string "4242".
    announced.length = 4242;
    updates.setFeedItems ({ announced });
    ASSERT_EQ (runPass(), "databaseupdate");
    EXPECT_EQ (database->getSelfUpdateLength(), "4242");

    // Kept together with the address.
    updates.setFeedItems ({ item ("QUORIN", "9.9", "http://q") });
    ASSERT_EQ (runPass(), "databaseupdate");
    EXPECT_EQ (database->getSelfUpdateLength(), "4242");

    // Written by hand because its enclosure has no length attribute; the pass must take the new
    // URL and clear the length instead of keeping 4242.
    updates.setFeed (R"(<?xml version="1.0" encoding="utf-8"?>
<rss version="2.0" xmlns:sparkle="http://www.andymatuschak.org/xml-namespaces/sparkle"><channel>
<item><title>)" + hubName.toStdString()
                     + R"(</title><category>Windows</category>
  <enclosure url="http://h/139.exe" sparkle:version="1.3.9"/></item>
</channel></rss>)");
    ASSERT_EQ (runPass(), "databaseupdate");
    EXPECT_EQ (database->getSelfUpdateURL(), "http://h/139.exe");
    EXPECT_EQ (database->getSelfUpdateLength(), "") << "an item without a length announces none";
}

TEST_F (HubFeed, ANewFeedReplacesEveryPairing)
{
    setOwnedProducts ({ 9 });
    const auto titles = standin::getPluginTitles();

    // The first feed lists the items in table order, the second backwards,
    // with the hub's own item first and then last, and QUORIN twice.
    std::vector<standin::FeedItem> first, second;
    first.push_back (hubItem (hubName, "1.3.9", "http://h/1.exe"));

    for (size_t i = 0; i < titles.size(); ++i)
    {
        first.push_back (item (titles[i], "1.0." + std::to_string (i), "http://one/" + std::to_string (i)));
        second.insert (second.begin(), item (juce::String (titles[i]).toUpperCase().toStdString(),
                                             "2.0." + std::to_string (i), "http://two/" + std::to_string (i)));
    }

    // A second QUORIN, in lower case, at the end; the loop below expects QUORIN's row values and
    // not 2.9, so this later item must not replace the earlier one.
    second.push_back (item ("quorin", "2.9", "http://two/quorin-again"));
    second.push_back (hubItem (hubName, "1.3.2", "http://h/2.exe"));
    // A Mac QUORIN at the very front must be skipped, or QUORIN would read 3.0.
    second.insert (second.begin(), item ("QUORIN", "3.0", "http://mac/quorin", "Mac"));

    updates.setFeedItems (first);
    ASSERT_EQ (runPass(), "databaseupdate");
    // QUORIN reads "1.0.0", so it is row 0 of the table.
    EXPECT_EQ (feedVersions().at ("QUORIN"), "1.0.0");
    // The hub's 1.3.9 item makes the self-update available.
    EXPECT_EQ (selfUpdate(), std::make_pair (true, juce::String ("http://h/1.exe")));

    updates.setFeedItems (second);
    ASSERT_EQ (runPass(), "databaseupdate");

    for (const auto& [title, version] : feedVersions())
    {
        // The entry title's position in the table; the expectations assume each entry title
        // appears there exactly as written.
        const auto row = std::find (titles.begin(), titles.end(), title) - titles.begin();
        EXPECT_EQ (version, "2.0." + std::to_string (row)) << title;
        EXPECT_EQ (database->getFeedValueForTitle (title, DataSourceItemKeyURL), "http://two/" + std::to_string (row));
    }

    // The last hub item, 1.3.2, decides: not available, URL h/2.exe.
    EXPECT_EQ (selfUpdate(), std::make_pair (false, juce::String ("http://h/2.exe")));
}

TEST_F (HubFeed, AnUnreachableServiceAtTheFirstPassGivesNoFeed)
{
    const testing_support::RefusingPort refusing;
    const auto closedPort = refusing.get();
    ASSERT_NE (closedPort, 0);

    // Points the update root at the refusing port for the whole test, before any pass has seen a
    // feed.
    const testing_support::ScopedEnvironment unreachable ("QUILLON_UPDATE_ROOT",
                                                          "http://127.0.0.1:" + std::to_string (closedPort) + "/");
    setOwnedProducts ({ 41 });
    ASSERT_EQ (runPass(), "databaseupdate");

    for (const auto& [title, version] : feedVersions())
    {
        // With no earlier good feed there is nothing to keep, so every version and URL is empty.
        EXPECT_EQ (version, "") << title;
        EXPECT_EQ (database->getFeedValueForTitle (title, DataSourceItemKeyURL), "") << title;
    }

    EXPECT_EQ (selfUpdate(), std::make_pair (false, juce::String()));
}

TEST_F (HubFeed, MarkersThatClaimMoreItemsCostNothing)
{
    // The count sums the markers, so one item can make it claim two billion;
    // only the items really visible are paired.
    updates.setFeed (R"(<?xml version="1.0" encoding="utf-8"?>
<rss version="2.0" xmlns:sparkle="http://www.andymatuschak.org/xml-namespaces/sparkle"><channel>
<item visible="2147483647"><title>QUORIN</title><category>Windows</category>
  <enclosure url="http://q" sparkle:version="9.0" length="1"/></item>
<item><title>yw-26</title><category>Windows</category>
  <enclosure url="http://y" sparkle:version="2.6" length="1"/></item>
</channel></rss>)");

    ASSERT_EQ (runPass(), "databaseupdate");
    const auto versions = feedVersions();
    // The feed writes yw-26 and the entry reads YW-26, so pairing matches titles regardless of
    // case.
    EXPECT_EQ (versions.at ("YW-26"), "2.6");
    EXPECT_EQ (versions.at ("QUORIN"), "") << "an item whose marker is not 1 is not visible";
}
