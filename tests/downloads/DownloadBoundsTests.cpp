// What a server cannot make the one download path do: lead it through a
// redirect to where it may not go, make it write more than it announced or
// than the ceiling, hold it open with a trickle, or have its address
// rewritten; and what a killed run left behind goes. Real HTTP over loopback
// against the project's test server and the stand-in update service.
#include "catalogue/DownloadFolder.h"
#include "hub/downloads/InstallerCheck.h"
#include "hub/downloads/VYXHubDownloader.h"
#include "platform/FileDownload.h"
#include "services/core/HttpServer.h"
#include "services/update/StandInInstallers.h"
#include "services/update/UpdateStandIn.h"
#include "tests/downloads/DownloadTestSupport.h"
#include "tests/support/RecordingLauncher.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>

using testing_support::DownloadRecorder;
using testing_support::loopbackOptions;
using testing_support::readBytes;
using testing_support::runOnMessageThread;
using testing_support::waitUntil;

namespace
{
    // The 65536-byte payload /file returns; only the long-name test compares a kept file against
    // it byte for byte.
    const std::string body (64 * 1024, 'b');

    // A body that never ends unless the client goes: Transfer-Encoding
    // chunked, with a Content-Length that libcurl then does not hold it to.
    standin::Response endless (std::uint64_t announced, bool sendLength, bool chunked)
    {
        standin::Response response;
        // The announced length goes out only when sendLength is true; with chunked also set, the
        // header and the framing disagree, which is the case the first bounds case uses.
        response.contentLength = announced;
        response.sendContentLength = sendLength;

        if (chunked)
            response.headers.emplace_back ("Transfer-Encoding", "chunked");

        // The producer loops until write returns false, sending 4096 payload bytes per pass, so
        // the body lasts as long as the client keeps reading.
        response.producer = [chunked] (const standin::BodyWriter& write)
        {
            const std::string block (4096, 'e');
            // In chunked mode each block is framed as one chunk (hex 1000 is 4096, matching the
            // block), and no terminating zero chunk is ever written, so the body has no end.
            const auto chunk = chunked ? "1000\r\n" + block + "\r\n" : block;

            while (write (chunk.data(), chunk.size()))
            {
            }
        };
        return response;
    }

    // A whole body of size bytes that announces announced bytes (or nothing),
    // plain or chunked.
    standin::Response announcing (std::uint64_t announced, bool sendLength, bool chunked, size_t size)
    {
        standin::Response response;
        response.contentLength = announced;
        response.sendContentLength = sendLength;

        if (chunked)
            response.headers.emplace_back ("Transfer-Encoding", "chunked");

        response.producer = [chunked, size] (const standin::BodyWriter& write)
        {
            const std::string whole (size, 'a');
            const auto framed = chunked ? juce::String::toHexString ((juce::int64) size).toStdString() + "\r\n"
                                              + whole + "\r\n0\r\n\r\n"
                                        : whole;
            // All of the framed body goes in one write and its result is ignored, so a client that
            // leaves early only ends the producer.
            write (framed.data(), framed.size());
        };
        return response;
    }

    // Keeps each logged request's path in arrival order, duplicates included, so tests compare the
    // exact sequence of hops; the loop case depends on six equal entries.
    std::vector<std::string> pathsOf (const std::vector<standin::Request>& requests)
    {
        std::vector<std::string> paths;

        for (const auto& request : requests)
            paths.push_back (request.path);

        return paths;
    }
}

// Fixture with a loopback server on a port the system picks, plus a temporary folder; each test
// adds its own routes beside /file.
class DownloadBounds : public ::testing::Test
{
protected:
    DownloadBounds()
    {
        server.route ("GET", "/file",
                      [] (const standin::Request&)
                      { return standin::Response::text (200, body, "application/octet-stream"); });
        // Port 0 lets the system choose; the result is checked in SetUp because ASSERT cannot stop
        // a test from a constructor.
        started = server.start (0);
    }

    void SetUp() override { ASSERT_TRUE (started); }

    std::string root() const { return server.getRootUrl(); }

    // 0.0.0.0 reaches this machine's loopback server, but is no loopback
    // address: a request that went there shows in the server's log.
    std::string elsewhere() const { return "http://0.0.0.0:" + std::to_string (server.getPort()) + "/"; }

    // Routes path to a redirect whose Location is used exactly as given, absolute or relative, so
    // each test builds its chains from these.
    void redirect (const std::string& path, const std::string& location)
    {
        server.route ("GET", path,
                      [location] (const standin::Request&) { return standin::Response::redirect (location); });
    }

    testing_support::TemporaryFolder folder;
    // Every download in the fixture writes here; loops delete it first so one case's kept file
    // cannot pass the next case's checks.
    const juce::File target = folder / "installer.zip";

    standin::HttpServer server;   // before the downloads: they end first
    bool started = false;
};

// Each case follows one redirecting path and reads the server log: a hop to a refused address must
// fail the download without that address ever being requested.
TEST_F (DownloadBounds, EveryRedirectIsCheckedBeforeItIsAsked)
{
    redirect ("/plain-elsewhere", elsewhere() + "back");
    redirect ("/invalid-host", "http://example.invalid/back");
    redirect ("/secure-elsewhere", "https://example.invalid/back");
    redirect ("/back", root() + "file");
    redirect ("/relative", "/file");
    redirect ("/by-name", "http://localhost:" + std::to_string (server.getPort()) + "/file");
    redirect ("/to-ftp", "ftp://127.0.0.1/file");
    // /loop redirects to itself; the case expects six requests, the first plus five redirects,
    // before the download gives up.
    redirect ("/loop", "/loop");

    const struct
    {
        const char* path;
        std::vector<std::string> asked;   // every request the server saw
        bool kept;
    } cases[] = {
        { "plain-elsewhere", { "/plain-elsewhere" }, false },   // the 0.0.0.0 hop is never asked
        { "invalid-host", { "/invalid-host" }, false },
        { "secure-elsewhere", { "/secure-elsewhere" }, false },   // plain HTTP came first
        { "to-ftp", { "/to-ftp" }, false },
        { "loop", std::vector<std::string> (6, "/loop"), false },   // the first and five redirects
        { "relative", { "/relative", "/file" }, true },
        { "by-name", { "/by-name", "/file" }, true },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.path);
        // Clearing the target and the request log judges each case only by its own requests and
        // output.
        target.deleteFile();
        server.clearRequests();
        // A fresh recorder per case, so waitForEnd and succeeded see only this download's end.
        DownloadRecorder ends;

        // loopbackOptions admits plain HTTP to this machine; the default-constructed Options used
        // after the loop refuse it.
        platform::FileDownload download (root() + c.path, target, &ends, loopbackOptions());
        ASSERT_TRUE (download.start());
        ASSERT_TRUE (ends.waitForEnd());

        EXPECT_EQ (ends.succeeded(), c.kept);
        EXPECT_EQ (pathsOf (server.getRequests()), c.asked);
        EXPECT_EQ (target.existsAsFile(), c.kept);
        // Whether kept or refused, no temporary part file may be left in the folder.
        EXPECT_EQ (testing_support::countPartFiles (folder.get()), 0);
    }

    // Nothing at all is asked when the first address is refused.
    server.clearRequests();
    DownloadRecorder ends;
    // With default Options, start must fail at once: no request reaches the server and the
    // recorder gets no end.
    platform::FileDownload untrusted (root() + "file", target, &ends, platform::FileDownload::Options {});
    EXPECT_FALSE (untrusted.start()) << "plain HTTP from this machine is not trusted by default";
    EXPECT_TRUE (server.getRequests().empty());
    EXPECT_EQ (ends.getNumEnds(), 0);
}

// Every case sets a 100 KiB ceiling and bounds both the download's own count and its last progress
// report by the case's limit.
TEST_F (DownloadBounds, ABodyStopsAtItsAnnouncedLengthOrTheCeiling)
{
    // 1000 bytes announced; the ceiling is 102400 bytes.
    constexpr juce::int64 announced = 1000, ceiling = 100 * 1024;

    // A chunked body with a Content-Length of 1000: since libcurl ignores that length, only the
    // download's own check can stop it at 1000.
    server.route ("GET", "/endless-announced",
                  [] (const standin::Request&) { return endless (announced, true, true); });
    // No length and no chunked header, so only the ceiling can stop this body.
    server.route ("GET", "/endless-unannounced", [] (const standin::Request&) { return endless (0, false, false); });
    // Announces 102401 bytes, one past the ceiling, so the headers alone are enough to refuse it.
    server.route ("GET", "/over-the-limit",
                  [] (const standin::Request&) { return endless ((std::uint64_t) ceiling + 1, true, false); });
    // Exactly 102400 bytes with no length, then the connection closes: reaching the ceiling
    // without passing it still succeeds.
    server.route ("GET", "/at-the-ceiling",
                  [] (const standin::Request&)
                  {
                      standin::Response response;
                      response.sendContentLength = false;
                      response.producer = [] (const standin::BodyWriter& write)
                      {
                          const std::string whole ((size_t) ceiling, 'c');
                          write (whole.data(), whole.size());
                      };
                      return response;
                  });

    const struct
    {
        const char* path;
        juce::int64 mostWritten;
        bool kept;
    } cases[] = {
        { "endless-announced", announced, false },
        { "endless-unannounced", ceiling, false },
        { "over-the-limit", 0, false },   // refused at its head: more than any body may have
        { "at-the-ceiling", ceiling, true },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.path);
        target.deleteFile();
        DownloadRecorder ends;
        auto options = loopbackOptions();
        options.sizeLimit = ceiling;

        platform::FileDownload download (root() + c.path, target, &ends, options);
        ASSERT_TRUE (download.start());
        ASSERT_TRUE (ends.waitForEnd());

        EXPECT_EQ (ends.succeeded(), c.kept);
        // mostWritten is an upper bound rather than an exact count, so the check holds however the
        // reads are split.
        EXPECT_LE (download.getLengthDownloaded(), c.mostWritten);

        const auto reports = ends.getProgress();
        // An empty progress list counts as zero written, which matches the case refused at its
        // head.
        EXPECT_LE (reports.empty() ? 0 : reports.back().first, c.mostWritten);
        EXPECT_EQ (target.existsAsFile(), c.kept);
        EXPECT_EQ (testing_support::countPartFiles (folder.get()), 0);
    }
}

TEST_F (DownloadBounds, ALengthAnnouncedOverTheCeilingFailsAtTheHead)
{
    // The ceiling every download has unless told otherwise; no body here
    // comes near it, they only announce more.
    constexpr juce::int64 ceiling = 4'200'000'000;
    // Every route sends 262144 bytes whatever it announces, so a case that writes anything must
    // have written exactly this many.
    constexpr size_t sent = 256 * 1024;

    // announced > 0 decides whether a Content-Length header is sent, so 0 means no length at all.
    const auto serve = [this] (const std::string& path, std::uint64_t announced, bool chunked)
    {
        server.route ("GET", path,
                      [=] (const standin::Request&) { return announcing (announced, announced > 0, chunked, sent); });
    };

    serve ("/five-gigabytes", 5'000'000'000, false);
    serve ("/one-past-the-ceiling", (std::uint64_t) ceiling + 1, false);
    serve ("/a-terabyte", 1'000'000'000'000, false);
    serve ("/a-terabyte-chunked", 1'000'000'000'000, true);
    // Announcing exactly the ceiling passes the head check, but the connection closes after 262144
    // bytes, so the body falls short of its length and fails after writing.
    serve ("/at-the-ceiling", (std::uint64_t) ceiling, false);   // cut short: a failure, but not at the head
    serve ("/unannounced", 0, false);
    // A terabyte announced on the hop after a redirect must be refused just as it is on the first
    // address.
    redirect ("/moved", root() + "a-terabyte");

    // A redirect's page is read and dropped, up to a bound of its own.
    const auto movedWithPage = [this] (std::uint64_t announced, size_t size)
    {
        return [this, announced, size] (const standin::Request&)
        {
            auto response = standin::Response::redirect (root() + "unannounced");
            response.contentLength = announced;
            response.sendContentLength = announced > 0;
            response.producer = [size] (const standin::BodyWriter& write)
            {
                const std::string page (size, 'p');
                write (page.data(), page.size());
            };
            return response;
        };
    };
    // A 300-byte page with a matching length is read and dropped, and the download goes on to the
    // 262144-byte file.
    server.route ("GET", "/moved-with-a-page", movedWithPage (300, 300));
    // The page claims a terabyte but sends 300 bytes; the claim alone must fail the download
    // before the target gets any byte.
    server.route ("GET", "/moved-announcing-a-large-page", movedWithPage (1'000'000'000'000, 300));
    server.route ("GET", "/moved-with-a-large-page", movedWithPage (0, 1024 * 1024));

    const struct
    {
        const char* path;
        bool nothingWritten;
        bool kept;
    } cases[] = {
        { "five-gigabytes", true, false },
        { "one-past-the-ceiling", true, false },
        { "a-terabyte", true, false },
        { "a-terabyte-chunked", true, false },
        { "moved", true, false },
        { "moved-announcing-a-large-page", true, false },
        { "moved-with-a-large-page", true, false },   // stopped at the page's bound
        { "at-the-ceiling", false, false },
        { "unannounced", false, true },
        { "moved-with-a-page", false, true },
    };

    // With the update root pointed at this server, the installer downloads below trust plain HTTP
    // on loopback for the whole loop.
    const testing_support::ScopedEnvironment updateRoot ("QUILLON_UPDATE_ROOT", root());

    for (const auto& c : cases)
    {
        // The one download path as it comes, and as an installer with no
        // length in its feed entry.
        for (const auto installer : { false, true })
        {
            SCOPED_TRACE (std::string (c.path) + (installer ? " (installer)" : ""));
            target.deleteFile();
            DownloadRecorder ends;

            // The feed entry gives an empty length, which hasAnnouncedSize accepts, so only the
            // transfer's own bounds decide each case.
            auto download = installer ? hub::makeInstallerDownload ({ root() + c.path, {} }, target, &ends)
                                      : std::make_unique<platform::FileDownload> (root() + c.path, target, &ends,
                                                                                  loopbackOptions());
            ASSERT_TRUE (download->start());
            ASSERT_TRUE (ends.waitForEnd());

            EXPECT_EQ (ends.succeeded(), c.kept);
            EXPECT_EQ (target.existsAsFile(), c.kept);
            EXPECT_EQ (testing_support::countPartFiles (folder.get()), 0);

            const auto reports = ends.getProgress();
            const auto written = reports.empty() ? 0 : reports.back().first;
            // Both the download's count and the last progress report must be 0 for a refusal and
            // exactly 262144 otherwise, at-the-ceiling failure included.
            EXPECT_EQ (download->getLengthDownloaded(), c.nothingWritten ? 0 : (juce::int64) sent);
            EXPECT_EQ (written, c.nothingWritten ? 0 : (juce::int64) sent);
        }
    }
}

TEST_F (DownloadBounds, ATrickleFailsByTheRateRule)
{
    server.route ("GET", "/trickle",
                  [this] (const standin::Request&)
                  {
                      standin::Response response;
                      // A million bytes announced but one byte every 20 ms, about 50 bytes a
                      // second: far below the minimum, yet never silent long enough to stall.
                      response.contentLength = 1000000;
                      response.producer = [this] (const standin::BodyWriter& write)
                      {
                          while (write ("t", 1) && server.sleepUnlessStopping (20))
                          {
                          }
                      };
                      return response;
                  });

    DownloadRecorder ends;
    auto options = loopbackOptions();
    // Over a 300 ms window the rule expects about 307 bytes (1024 × 0.3) but sees about 15 (300 /
    // 20), so it must fail.
    options.minimumBytesPerSecond = 1024;
    options.minimumRateWindowMs = 300;

    platform::FileDownload download (root() + "trickle", target, &ends, options);
    ASSERT_TRUE (download.start());
    ASSERT_TRUE (ends.waitForEnd()) << "a byte every 20 ms never stalls, and never ends";

    EXPECT_FALSE (ends.succeeded());
    // Some bytes did arrive, so the failure comes from the rate rule and not from silence.
    EXPECT_GT (download.getLengthDownloaded(), 0) << "bytes kept coming";
    EXPECT_FALSE (target.exists());
    EXPECT_EQ (testing_support::countPartFiles (folder.get()), 0);
}

TEST_F (DownloadBounds, ALongNameOfFourByteCharactersStarts)
{
    // 63 characters of four bytes: 252 bytes, a name the system takes.
    juce::String name;

    // Code points from 0x1f600 upward lie beyond the Basic Multilingual Plane, so each takes four
    // bytes in UTF-8: 63 × 4 = 252.
    for (int i = 0; i < 63; ++i)
        name += juce::String::charToString ((juce::juce_wchar) (0x1f600 + i));

    ASSERT_EQ (name.getNumBytesAsUTF8(), 252u);
    const auto longTarget = folder / name;

    juce::String partName;
    auto options = loopbackOptions();
    // accept receives the part file before it is kept, which is how the test learns its name.
    options.accept = [&partName] (const juce::String&, const juce::File& written)
    {
        partName = written.getFileName();
        return true;
    };

    DownloadRecorder ends;
    platform::FileDownload download (root() + "file", longTarget, &ends, options);
    ASSERT_TRUE (download.start());
    ASSERT_TRUE (ends.waitForEnd());

    EXPECT_TRUE (ends.succeeded());
    EXPECT_EQ (readBytes (longTarget), body);
    // A dot, a suffix and .part around all 252 bytes would pass 255, so the name inside the part
    // file must be shortened.
    EXPECT_LE (partName.getNumBytesAsUTF8(), 255u);
    // The test expects the first 32 characters, 128 bytes, right after the leading dot: the cut
    // lands between whole characters.
    EXPECT_TRUE (partName.startsWith ("." + name.substring (0, 32))) << "cut at a character";
    EXPECT_TRUE (partName.endsWith (".part"));
    const auto bytes = partName.toStdString();
    // Checks that the whole part name, suffix included, is valid UTF-8, which a cut inside a
    // four-byte sequence would break.
    EXPECT_TRUE (juce::CharPointer_UTF8::isValidString (bytes.data(), (int) bytes.size()));
}

TEST (DownloadLeftovers, PartFilesOfAnEarlierRunGoWhenTheFolderIsPrepared)
{
    namespace fs = std::filesystem;
    // getDownloadFolder is the folder prepareDownloadFolder cleans; the test deletes it
    // recursively at the end.
    ensureDownloadFolder();
    const auto downloads = getDownloadFolder();
    const auto path = [&downloads] (const char* name)
    {
        return fs::path (downloads.getChildFile (name).getFullPathName().toStdString());
    };
    // One hour back counts as before this run began; files left at the time of writing count as
    // this run's.
    const auto earlier = fs::file_time_type::clock::now() - std::chrono::hours (1);

    // Only a hidden name shaped like .name.tag.part, with six letters or digits as the tag and an
    // old time, is removed; each other row breaks one of these.
    const struct
    {
        const char* name;
        bool old;
        bool removed;
    } files[] = {
        { ".Setup.exe.a1B2c3.part", true, true },
        { ".QUORIN_Setup.zip.Zz9Yy8.part", true, true },
        { ".Running.zip.Qq1Ww2.part", false, false },   // written since this run started
        { "Setup.exe.a1B2c3.part", true, false },       // not hidden
        { ".notes.part", true, false },
        { ".Setup.exe.a1B2!3.part", true, false },
        { ".Setup.exe.a1B2c3.parts", true, false },
        { "Setup.exe", true, false },
    };

    for (const auto& file : files)
    {
        // Each file gets content, then old ones have their time set back; new ones keep the time
        // they were written.
        testing_support::writeBytes (downloads.getChildFile (file.name), "left");

        if (file.old)
            fs::last_write_time (path (file.name), earlier);
    }

    // Only the user's own files: not a folder, nor a link to a file elsewhere.
    fs::create_directory (path (".Folder.abcdef.part"));
    fs::last_write_time (path (".Folder.abcdef.part"), earlier);
    testing_support::TemporaryFolder elsewhere;
    testing_support::writeBytes (elsewhere / "kept", "kept");
    // The link points at a file outside the downloads folder, whose contents must survive.
    fs::create_symlink ((elsewhere / "kept").getFullPathName().toStdString(), path (".Link.abcdef.part"));
    // std::filesystem::last_write_time follows the link, so this ages the file it points to; the
    // link must stay even so.
    fs::last_write_time (path (".Link.abcdef.part"), earlier);

    // prepareDownloadFolder returns the folder it cleaned, which must be the same one.
    EXPECT_EQ (prepareDownloadFolder(), downloads);

    for (const auto& file : files)
        EXPECT_EQ (downloads.getChildFile (file.name).exists(), ! file.removed) << file.name;

    EXPECT_TRUE (fs::is_directory (path (".Folder.abcdef.part")));
    EXPECT_TRUE (fs::is_symlink (path (".Link.abcdef.part")));
    EXPECT_EQ (readBytes (elsewhere / "kept"), "kept");
    downloads.deleteRecursively();
}

// The download manager against the stand-in update service.
class InstallerDownloads : public ::testing::Test
{
protected:
    InstallerDownloads()
    {
        started = server.start (0);
        standIn.install (server);

        // The manager is created here, and destroyed in the destructor, on the message thread.
        runOnMessageThread (
            [this]
            {
                manager = testing_support::makeManager (downloads);
                // Whatever title is asked, the lookup returns what list last stored; list runs on
                // the test thread, hence the shared lock.
                manager->setFeedLookup (
                    [this] (const juce::String&)
                    {
                        const std::lock_guard<std::mutex> guard (lock);
                        return source;
                    });
            });
    }

    ~InstallerDownloads() override
    {
        // The body runs before members are destroyed, so the manager goes before the server and
        // folder it uses.
        runOnMessageThread ([this] { manager.reset(); });
    }

    void SetUp() override { ASSERT_TRUE (started); }

    // An empty length means the feed entry announces none.
    void list (const juce::String& address, const juce::String& length = {})
    {
        const std::lock_guard<std::mutex> guard (lock);
        source = { address, length };
    }

    // addDownload and start, as the list page does; the item, or null when it
    // did not start.
    DownloadItem* request (const juce::String& title)
    {
        DownloadItem* item = nullptr;
        runOnMessageThread (
            [&]
            {
                item = manager->addDownload (title);

                // A refused start removes the item again, so a later request with the same title
                // starts fresh, and null tells the caller nothing started.
                if (item != nullptr && ! item->start (manager.get()))
                {
                    manager->removeItem (title);
                    item = nullptr;
                }
            });
        return item;
    }

    static bool waitForState (const DownloadItem* item, int state)
    {
        // A null item fails at once instead of waiting out waitUntil.
        return item != nullptr && waitUntil ([item, state] { return item->getState() == state; });
    }

    std::string elsewhere() const { return "http://0.0.0.0:" + std::to_string (server.getPort()) + "/"; }

    testing_support::TemporaryFolder folder;
    const juce::File downloads = folder / "Downloads";
    testing_support::RecordingLauncher launcher;

    standin::HttpServer server;
    standin::UpdateStandIn standIn;
    bool started = false;

    std::mutex lock;
    // Shared by list and the feed lookup; read and written only under lock.
    hub::InstallerSource source;

    std::unique_ptr<VYXHubDownloader> manager;
};

TEST_F (InstallerDownloads, ARedirectThroughPlainHttpElsewhereStartsNothing)
{
    const auto archive = testing_support::makeZip ({ { "Setup.exe", standin::makeFakeExecutable ("setup") } });
    standIn.setFile ("Setup.zip", archive);

    // Out to 0.0.0.0 and back to the file on loopback.
    server.route ("GET", "/out/Setup.zip",
                  [this] (const standin::Request&)
                  { return standin::Response::redirect (elsewhere() + "back/Setup.zip"); });
    server.route ("GET", "/back/Setup.zip",
                  [this] (const standin::Request&)
                  { return standin::Response::redirect (standIn.getFileUrl ("Setup.zip")); });

    // The feed gives the archive's exact size, so the failure can only come from the redirect
    // check.
    list (server.getRootUrl() + "out/Setup.zip", juce::String (archive.size()));
    auto* item = request ("QUORIN");
    ASSERT_TRUE (waitForState (item, DownloadItem::Failed));

    // Only the first address reached the server; nothing was launched and no file or part file was
    // left.
    EXPECT_EQ (pathsOf (server.getRequests()), std::vector<std::string> { "/out/Setup.zip" });
    EXPECT_TRUE (launcher.getLaunches().empty());
    EXPECT_FALSE (item->destination.exists());
    EXPECT_EQ (testing_support::countPartFiles (downloads), 0);
}

TEST_F (InstallerDownloads, TheFeedsAddressReachesTheServerByteForByte)
{
    // A query holding a plus, slashes, percent escapes and an empty value; re-encoding or
    // normalising the address would change the raw target the server logs.
    const std::string query = "?sig=a+b/d%3D%3D&e=";
    standIn.setFile ("Setup.exe", standin::makeFakeExecutable ("setup"));
    list (standIn.getFileUrl ("Setup.exe") + query);

    auto* item = request ("QUORIN");
    ASSERT_TRUE (waitForState (item, DownloadItem::Completed));

    const auto requests = server.getRequests();
    ASSERT_EQ (requests.size(), 1u);
    // target is the raw request target, path plus query, unlike the path used elsewhere.
    EXPECT_EQ (requests[0].target, "/downloads/Setup.exe" + query);
    // The kept file takes its name from the address's path, not its query.
    EXPECT_EQ (item->destination, downloads.getChildFile ("Setup.exe"));
}

TEST_F (InstallerDownloads, PlainHttpFromThisMachineIsRefusedUnlessTheUpdateServiceIsHere)
{
    standIn.setFile ("Setup.exe", standin::makeFakeExecutable ("setup"));
    list (standIn.getFileUrl ("Setup.exe"));

    // Both roots are remote; with either one, plain HTTP to loopback is refused and the server
    // gets no request.
    for (const auto* root : { "https://updates.example.com/", "http://updates.example.com/" })
    {
        SCOPED_TRACE (root);
        const testing_support::ScopedEnvironment updateRoot ("QUILLON_UPDATE_ROOT", std::string (root));
        EXPECT_EQ (request ("QUORIN"), nullptr);
    }

    EXPECT_TRUE (server.getRequests().empty());

    // With the root at this server, the same listing now starts and completes.
    const testing_support::ScopedEnvironment localRoot ("QUILLON_UPDATE_ROOT", server.getRootUrl());
    EXPECT_TRUE (waitForState (request ("QUORIN"), DownloadItem::Completed));
}
