// The one download path, against a stand-in server over loopback.
#include "platform/FileDownload.h"
#include "services/core/HttpServer.h"
#include "tests/downloads/DownloadTestSupport.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <memory>

using testing_support::DownloadRecorder;
using testing_support::loopbackOptions;
using testing_support::readBytes;

namespace
{
    // 307207 bytes, so the length is no round multiple of a common block size.
    const std::string body (300 * 1024 + 7, 'q');

    // Sends the data in one write and runs afterwards only if that write succeeded, which lets
    // /stalls hold the connection after a partial body.
    standin::Response streamed (std::uint64_t announced, bool sendLength, std::string data,
                                std::function<void()> afterwards = {})
    {
        standin::Response response;
        response.contentLength = announced;
        response.sendContentLength = sendLength;
        response.producer = [data = std::move (data), afterwards] (const standin::BodyWriter& write)
        {
            if (write (data.data(), data.size()) && afterwards)
                afterwards();
        };
        return response;
    }
}

class Download : public ::testing::Test
{
protected:
    Download()
    {
        server.route ("GET", "/file",
                      [] (const standin::Request&)
                      { return standin::Response::text (200, body, "application/octet-stream"); });
        server.route ("GET", "/unannounced", [] (const standin::Request&) { return streamed (0, false, body); });
        server.route ("GET", "/moved",
                      [this] (const standin::Request&)
                      { return standin::Response::redirect (server.getRootUrl() + "file"); });
        server.route ("GET", "/missing",
                      [] (const standin::Request&)
                      { return standin::Response::text (404, "<html>Not found</html>", "text/html"); });
        server.route ("GET", "/broken",
                      [] (const standin::Request&)
                      { return standin::Response::text (500, "<html>Internal error</html>", "text/html"); });
        server.route ("GET", "/silent",
                      [] (const standin::Request&)
                      {
                          auto response = standin::Response::text (200, body, "application/octet-stream");
                          // The answer waits 20 s, far past the 300 ms stall timeout the failure
                          // test sets, so no status arrives and statusCode stays 0.
                          response.delayMs = 20000;
                          return response;
                      });
        server.route ("GET", "/stalls",
                      [this] (const standin::Request&) {
                          // Announces twice the body, sends the body once, then holds the
                          // connection: a 200 answer that stops half-way.
                          return streamed (body.size() * 2, true, body, [this] { server.sleepUnlessStopping (20000); });
                      });

        started = server.start (0);
    }

    void SetUp() override
    {
        ASSERT_TRUE (started);
        // Each test starts with an earlier file at the target, so failures can show it was left
        // untouched.
        testing_support::writeBytes (target, "earlier file");
    }

    std::unique_ptr<platform::FileDownload> makeDownload (const std::string& path,
                                                          platform::FileDownload::Options options = loopbackOptions())
    {
        return std::make_unique<platform::FileDownload> (server.getRootUrl() + path, target, &recorder,
                                                         std::move (options));
    }

    testing_support::TemporaryFolder folder;
    const juce::File target = folder / "installer.zip";
    DownloadRecorder recorder;

    standin::HttpServer server;   // before the downloads: they end first
    bool started = false;
};

TEST_F (Download, KeepsTheWholeBodyUnderTheTargetName)
{
    // unannounced covers a body with no length; moved covers the file kept after one redirect.
    for (const auto* path : { "file", "unannounced", "moved" })
    {
        SCOPED_TRACE (path);
        DownloadRecorder ends;
        juce::String finalAddress;
        auto options = loopbackOptions();
        options.accept = [&finalAddress] (const juce::String& address, const juce::File&)
        {
            finalAddress = address;
            return true;
        };

        platform::FileDownload download (server.getRootUrl() + path, target, &ends, options);
        ASSERT_TRUE (download.start());
        ASSERT_TRUE (ends.waitForEnd());

        EXPECT_TRUE (ends.succeeded());
        EXPECT_EQ (readBytes (target), body);
        EXPECT_EQ (download.statusCode(), 200);
        const std::string cameFrom = std::string (path) == "moved" ? "file" : path;
        EXPECT_EQ (finalAddress, juce::String (server.getRootUrl() + cameFrom))
            << "the check sees the address the body came from";

        const auto reports = ends.getProgress();
        ASSERT_FALSE (reports.empty());
        // -1 is the total reported when no length was announced.
        const auto announced = std::string (path) == "unannounced" ? -1 : (juce::int64) body.size();
        EXPECT_EQ (reports.back(), std::make_pair ((juce::int64) body.size(), announced));
        EXPECT_EQ (testing_support::countPartFiles (folder.get()), 0);
    }
}

TEST_F (Download, AFailureKeepsNothingAndLeavesTheEarlierFile)
{
    const struct
    {
        const char* path;
        int status;
        bool rejectedByCheck;
    } failures[] = {
        { "missing", 404, false },                           // the toolkit would have saved the page
        { "broken", 500, false },  { "silent", 0, false },   // no answer at all
        { "stalls", 200, false },                            // an answer that stops half-way
        { "file", 200, true },                               // the caller's check says no
    };

    for (const auto& failure : failures)
    {
        SCOPED_TRACE (failure.path);
        DownloadRecorder ends;
        auto options = loopbackOptions();
        options.stallTimeoutMs = 300;
        // accept also requires the part file to exist when asked; rejectedByCheck refuses an
        // otherwise good download.
        options.accept = [&failure] (const juce::String&, const juce::File& written)
        {
            return ! failure.rejectedByCheck && written.existsAsFile();
        };

        platform::FileDownload download (server.getRootUrl() + failure.path, target, &ends, options);
        ASSERT_TRUE (download.start());
        ASSERT_TRUE (ends.waitForEnd());

        EXPECT_FALSE (ends.succeeded());
        EXPECT_TRUE (download.hadError());
        // statusCode is the last HTTP status seen, 0 when no answer came.
        EXPECT_EQ (download.statusCode(), failure.status);
        EXPECT_EQ (readBytes (target), "earlier file");
        EXPECT_EQ (testing_support::countPartFiles (folder.get()), 0);
    }
}

TEST_F (Download, OnlyWebAddressesStart)
{
    // A non-web scheme, an empty string, a bare name or a scheme-relative address fails to start.
    for (const auto* address : { "file:///etc/hostname", "ftp://127.0.0.1/x.zip", "", "installer.zip", "//host/x" })
    {
        SCOPED_TRACE (address);
        platform::FileDownload download (address, target, &recorder, loopbackOptions());
        EXPECT_FALSE (download.start());
    }

    auto twice = makeDownload ("file");
    ASSERT_TRUE (twice->start());
    EXPECT_FALSE (twice->start()) << "a download starts once";
    ASSERT_TRUE (recorder.waitForEnd());

    // A target inside a missing folder fails at start; the recorder's one end still belongs to the
    // download before it.
    platform::FileDownload unwritable (server.getRootUrl() + "file", folder / "no/such/folder/x.zip", &recorder,
                                       loopbackOptions());
    EXPECT_FALSE (unwritable.start());
    EXPECT_EQ (recorder.getNumEnds(), 1) << "a download that did not start reports nothing";
}

TEST_F (Download, DeletingARunningDownloadCancelsIt)
{
    auto download = makeDownload ("stalls");
    ASSERT_TRUE (download->start());
    ASSERT_TRUE (testing_support::waitUntil ([this] { return ! recorder.getProgress().empty(); }));

    // Destroying the object must cancel the transfer and clean up while the server is still
    // holding the connection.
    download.reset();   // the server still holds the connection open

    // A cancelled download reports no end, and the earlier file and the folder are left as they
    // were.
    EXPECT_EQ (recorder.getNumEnds(), 0);
    EXPECT_EQ (readBytes (target), "earlier file");
    EXPECT_EQ (testing_support::countPartFiles (folder.get()), 0);
}
