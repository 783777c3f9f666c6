#include "hub/feed/CRssDataSource.h"
#include "hub/feed/FeedDocument.h"
#include "platform/ApplicationInfo.h"
#include "services/update/UpdateStandIn.h"

#include <gtest/gtest.h>

#include <map>
#include <set>

namespace
{
    class FeedStandIn : public testing::Test
    {
    protected:
        void SetUp() override
        {
            // Port 0 lets the server pick a free port. A failed ASSERT here returns from SetUp,
            // and gtest then skips the test body.
            ASSERT_TRUE (server.start (0));
            service.install (server);
        }

        void TearDown() override { server.stop(); }

        static juce::URL url (const std::string& address)
        {
            // fromUTF8 reads the bytes as UTF-8, whereas juce::String's plain const char*
            // constructor expects ASCII.
            return juce::URL (juce::String::fromUTF8 (address.c_str()));
        }

        // Body and status of a plain GET.
        static std::pair<juce::MemoryBlock, int> get (const std::string& address)
        {
            int status = 0;
            juce::MemoryBlock body;
            // inAddress keeps any query string in the URL itself, so a GET is sent. status starts
            // at 0 and changes only if JUCE writes a code into it.
            const auto options = juce::URL::InputStreamOptions (juce::URL::ParameterHandling::inAddress)
                                     .withConnectionTimeoutMs (10000)
                                     .withStatusCode (&status);

            // A failed connection still returns the pair, with an empty body, so callers check the
            // status rather than a stream.
            if (auto stream = url (address).createInputStream (options))
                stream->readIntoMemoryBlock (body);

            return { body, status };
        }

        void readFeed (CRssDataSource& source) const
        {
            // ASSERT_NE inside a helper returns only from readFeed, so the caller's later checks
            // on an unloaded source fail on their own. The raw text is printed when parsing gives
            // null.
            const auto text = url (service.getFeedUrl()).readEntireTextStream();
            const auto document = hub::parseFeedDocument (text);
            ASSERT_NE (document, nullptr) << text;
            source.load (document.get());
        }

        standin::HttpServer server;
        standin::UpdateStandIn service;
    };

    bool isFakeExecutable (const void* data, size_t size)
    {
        // The size check comes first, so bodies of 64 bytes or fewer are rejected before any byte
        // is read.
        return size > 64 && static_cast<const char*> (data)[0] == 'M' && static_cast<const char*> (data)[1] == 'Z';
    }
}

TEST_F (FeedStandIn, DefaultFeedOffersEveryPluginAndTheHubForWindows)
{
    CRssDataSource source;
    readFeed (source);

    const auto& plugins = standin::getPluginTitles();
    // The 29 plugin titles plus the hub's own item make the 30 feed items.
    ASSERT_EQ (plugins.size(), 29u);
    ASSERT_EQ (source.getCount(), 30);

    std::map<juce::String, juce::String> versions;

    for (int i = 0; i < source.getCount(); ++i)
    {
        const auto title = source.getValue (DataSourceItemKeyTitle, i);
        // emplace returns false for a title already in the map, so each title must appear only
        // once.
        EXPECT_TRUE (versions.emplace (title, source.getValue (DataSourceItemKeyVersion, i)).second) << title;
        EXPECT_TRUE (source.getValue (DataSourceItemKeyURL, i).startsWith (server.getRootUrl())) << title;
        EXPECT_NE (source.getValue (DataSourceItemKeyDescription, i), "") << title;
    }

    for (const auto& title : plugins)
        EXPECT_EQ (versions.count (juce::String::fromUTF8 (title.c_str())), 1u) << title;

    // The hub's own item offers the running version, so no self-update by
    // default; the "Mac" items' versions never show.
    EXPECT_EQ (versions[platform::applicationName], platform::applicationVersion);

    for (const auto& [title, version] : versions)
        EXPECT_FALSE (version.startsWith ("9.")) << title;

    // Parsing and reading values make no requests, so the feed fetch, carrying c=BX, is the only
    // request recorded.
    const auto requests = server.getRequests();
    ASSERT_EQ (requests.size(), 1u);
    EXPECT_EQ (requests[0].path, standin::UpdateStandIn::feedPath);
    EXPECT_EQ (requests[0].parameter ("c"), "BX");
}

TEST_F (FeedStandIn, EveryInstallerIsServedWithTheFeedsLength)
{
    CRssDataSource source;
    readFeed (source);

    // Counts each shape of installer, so the checks at the end can require that every shape
    // occurred at least once.
    int archives = 0, plainPrograms = 0, inFolders = 0, twoPrograms = 0;

    for (int i = 0; i < source.getCount(); ++i)
    {
        const auto title = source.getValue (DataSourceItemKeyTitle, i);
        const auto address = source.getValue (DataSourceItemKeyURL, i);
        const auto [body, status] = get (address.toStdString());

        ASSERT_EQ (status, 200) << address;
        // The size is compared as text, so the served length must match the feed's decimal string
        // exactly; for example, a 1234-byte body must meet "1234".
        EXPECT_EQ (juce::String ((juce::int64) body.getSize()), source.getValue (DataSourceItemKeySize, i)) << address;

        // An .exe download is served bare and checked only for its header. Anything else must be a
        // zip.
        if (address.endsWith (".exe"))
        {
            EXPECT_TRUE (isFakeExecutable (body.getData(), body.getSize())) << address;
            ++plainPrograms;
            continue;
        }

        ASSERT_TRUE (address.endsWith (".zip")) << address;
        ++archives;

        // With false, the stream reads the body in place instead of keeping its own copy.
        juce::MemoryInputStream stream (body, false);
        juce::ZipFile zip (stream);
        int programs = 0;

        for (int entry = 0; entry < zip.getNumEntries(); ++entry)
        {
            const auto name = zip.getEntry (entry)->filename;
            ASSERT_TRUE (name.endsWith (".exe")) << name;
            ++programs;
            // A slash in an entry name marks a program stored inside a folder of the archive.
            inFolders += name.contains ("/") ? 1 : 0;

            std::unique_ptr<juce::InputStream> content (zip.createStreamForEntry (entry));
            ASSERT_NE (content, nullptr);
            juce::MemoryBlock bytes;
            content->readIntoMemoryBlock (bytes);
            EXPECT_TRUE (isFakeExecutable (bytes.getData(), bytes.getSize())) << name;
            // Each program's bytes must contain its item's title, which ties every archive's
            // content to its own feed item.
            EXPECT_NE (
                std::string (static_cast<const char*> (bytes.getData()), bytes.getSize()).find (title.toStdString()),
                std::string::npos)
                << name;
        }

        EXPECT_GE (programs, 1) << address;
        twoPrograms += programs == 2 ? 1 : 0;
    }

    // Every one of the 30 items must be either an .exe or a .zip.
    EXPECT_EQ (archives + plainPrograms, 30);
    EXPECT_GE (plainPrograms, 2);   // a plug-in's and the hub's own
    EXPECT_GE (inFolders, 1);
    EXPECT_GE (twoPrograms, 1);
}

TEST_F (FeedStandIn, TestsCanSwapTheFeedTheStatusAndTheFiles)
{
    // The 3 matches the three bytes of "abc" set as this file just below.
    service.setFeedItems ({ { "QUORIN", "Windows", "7.0", service.getFileUrl ("q.zip"), 3, "en", "ja", "date" } });
    service.setFile ("q.zip", "abc");

    CRssDataSource source;
    readFeed (source);
    ASSERT_EQ (source.getCount(), 1);
    EXPECT_EQ (source.getValue (DataSourceItemKeyVersion, 0), "7.0");
    EXPECT_EQ (get (service.getFileUrl ("q.zip")).first.toString(), "abc");

    // The feed and file routes take their status overrides separately.
    service.setFeedStatus (503);
    service.setFileStatus (404);
    EXPECT_EQ (get (service.getFeedUrl()).second, 503);
    EXPECT_EQ (get (service.getFileUrl ("q.zip")).second, 404);

    // After reset, the default feed is served again and the swapped file no longer exists.
    service.reset();
    EXPECT_EQ (get (service.getFeedUrl()).first.toString().toStdString(), service.getDefaultFeed());
    EXPECT_EQ (get (service.getFileUrl ("q.zip")).second, 404);   // the swapped file is gone

    // setFeed serves any text as it stands, so a client can be handed a feed that does not parse.
    service.setFeed ("not xml");
    EXPECT_EQ (url (service.getFeedUrl()).readEntireTextStream(), "not xml");
}

TEST_F (FeedStandIn, AnswersOnlyTheHubsCatalogue)
{
    const auto root = server.getRootUrl();
    // The catalogue path answers 400 without a c parameter and with c=MAC; the c=BX request the
    // hub sends is answered, as the first test shows.
    EXPECT_EQ (get (root + "softwareupdate/api/v1_0_0_0/products/index.ashx").second, 400);
    EXPECT_EQ (get (root + "softwareupdate/api/v1_0_0_0/products/index.ashx?c=MAC").second, 400);
    EXPECT_EQ (get (root + "downloads/missing.zip").second, 404);
}

TEST_F (FeedStandIn, LargeFileStreamsTheAskedSize)
{
    // 5 MiB plus 7 bytes, so the length is not a whole number of 64 KiB blocks.
    const std::uint64_t size = 5 * 1024 * 1024 + 7;
    const auto address = service.getLargeFileUrl (size, "big.zip");
    EXPECT_TRUE (juce::String (address).contains ("/big.zip?")) << address;

    const auto [body, status] = get (address);
    EXPECT_EQ (status, 200);
    ASSERT_EQ ((std::uint64_t) body.getSize(), size);
    EXPECT_EQ (body[0], 'a');
    // Bytes run a to z and restart at a in each 64 KiB block. The last index, 5242886, lies 6
    // bytes into its block, and 6 % 26 = 6 gives 'g'.
    EXPECT_EQ (body[(size_t) size - 1], (char) ('a' + (size - 1) % (64 * 1024) % 26));
}
