// A pass whose update request fails keeps what the last good feed said of
// every entry, so a passing network fault does not take the list's Update
// buttons or its installers away.
#include "tests/hub/HubDatabaseTest.h"

#include <map>

using testing_support::HubDatabaseTest;

// Fixture whose helpers capture what the database shows, so a pass after a failure can be compared
// with the last good one.
class HubFeedFailure : public HubDatabaseTest
{
protected:
    // The base SetUp runs first, then signIn, so every test here starts signed in.
    void SetUp() override
    {
        HubDatabaseTest::SetUp();
        signIn();
    }

    std::string feedPath() const
    {
        const auto url = updates.getFeedUrl();
        const auto root = server.getRootUrl();
        return "/" + url.substr (root.size(), url.find ('?') - root.size());
    }

    struct Listing
    {
        std::string version, url;

        // Both fields must match; PrintTo lets googletest show a failing listing as its version
        // and URL.
        bool operator== (const Listing& other) const { return version == other.version && url == other.url; }

        friend void PrintTo (const Listing& listing, std::ostream* out)
        {
            *out << listing.version << " " << listing.url;
        }
    };

    // Each entry's feed version and installer address by title, as the list
    // and the download manager read them, and the self-update item.
    std::pair<std::map<std::string, Listing>, std::pair<juce::String, bool>> snapshot()
    {
        auto listings = read (
            [] (const VYXHubDatabase& d)
            {
                std::map<std::string, Listing> result;

                // The version is read by index and the URL by title lookup, so both ways of
                // reaching an entry are checked; a repeated title keeps the last index's values.
                for (int i = 0; i < d.getNumEntries(); ++i)
                    result[d.getEntryTitle (i)] = { d.getFeedValue (i, DataSourceItemKeyVersion),
                                                    d.getFeedValueForTitle (d.getEntryTitle (i),
                                                                            DataSourceItemKeyURL) };

                return result;
            });

        // The self-update URL and its availability are compared as one pair.
        return { listings, { database->getSelfUpdateURL(), database->isSelfUpdateAvailable() } };
    }
};

TEST_F (HubFeedFailure, AFailedUpdateRequestKeepsEveryEntrysVersionAndInstaller)
{
    setOwnedProducts ({ 41 });

    // A feed that offers every item a newer version than the default one.
    auto items = updates.getDefaultItems();

    // Prefixing "9." (so "1.2" becomes "9.1.2") makes every Windows version differ from the
    // default feed, which lets the last check see the default replace them.
    for (auto& item : items)
        if (item.category == "Windows")
            item.version = "9." + item.version;

    updates.setFeedItems (items);
    ASSERT_EQ (runPass(), "databaseupdate");
    const auto good = snapshot();

    ASSERT_EQ (good.first.size(), 25u);

    for (const auto& [title, listing] : good.first)
    {
        ASSERT_TRUE (juce::String (listing.version).startsWith ("9.")) << title;
        ASSERT_FALSE (listing.url.empty()) << title;
    }

    // The unreachable case points the update root at this port, so the port must be non-zero.
    const testing_support::RefusingPort refusing;
    ASSERT_NE (refusing.get(), 0);
    const auto closedRoot = "http://127.0.0.1:" + std::to_string (refusing.get()) + "/";

    const struct
    {
        const char* what;
        std::function<void()> serve;
        std::optional<std::string> updateRoot;
    } cases[] = {
        { "an answer that is not XML", [this] { updates.setFeed ("<html><body>Service unavailable"); }, {} },
        { "503 with a proxy's error page, which is well-formed XML",
          [this]
          {
              // The route is laid on the feed's own path, so the pass gets a 503 whose body parses
              // as XML instead of the feed.
              server.route ("GET", feedPath(),
                            [] (const standin::Request&)
                            {
                                return standin::Response::text (
                                    503,
                                    "<html>\r\n<head><title>503 Service Temporarily Unavailable</title></head>\r\n"
                                    "<body>\r\n<center><h1>503 Service Temporarily Unavailable</h1></center>\r\n"
                                    "</body>\r\n</html>\r\n",
                                    "text/html");
                            });
          },
          {} },
        { "503", [this] { updates.setFeedStatus (503); }, {} },
        { "an empty answer", [this] { updates.setFeed (""); }, {} },
        { "an unreachable service", [] {}, closedRoot },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        // Reset and reinstall before each case so one case's broken answer does not carry into the
        // next.
        updates.reset();
        updates.install (server);
        c.serve();

        // Held in an optional so only the unreachable case changes QUILLON_UPDATE_ROOT, and only
        // until the iteration ends.
        std::optional<testing_support::ScopedEnvironment> root;

        if (c.updateRoot.has_value())
            root.emplace ("QUILLON_UPDATE_ROOT", *c.updateRoot);

        // A failed request still ends the pass with "databaseupdate"; only the listings must stay
        // as they were.
        ASSERT_EQ (runPass(), "databaseupdate");
        const auto after = snapshot();
        EXPECT_EQ (after.first, good.first);
        EXPECT_EQ (after.second, good.second);
    }

    // The next good answer replaces them.
    updates.reset();
    updates.install (server);
    ASSERT_EQ (runPass(), "databaseupdate");
    EXPECT_NE (snapshot().first, good.first);
}
