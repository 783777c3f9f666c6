#include "platform/Settings.h"
#include "services/account/AccountStandIn.h"
#include "services/core/HttpServer.h"
#include "tests/services/LoopbackClient.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <future>
#include <memory>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

namespace
{
    using standin::Request;
    using standin::Response;
    using testing_support::LoopbackClient;

    const std::string plainGet = "GET / HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";

    std::string statusLine (const std::string& answer)
    {
        // This returns everything before the first CRLF. With no CRLF, find gives npos and the
        // whole answer comes back, so an empty answer yields an empty line that fails every status
        // comparison.
        return answer.substr (0, answer.find ("\r\n"));
    }

    int countThreads()
    {
        int count = 0;

        // Each entry under /proc/self/task is one thread of this process.
        for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator ("/proc/self/task"))
            ++count;

        return count;
    }

    // Takes every descriptor the process may still open (under a lowered
    // soft limit, so there are few) and gives them back at the end.
    class DescriptorExhaustion final
    {
    public:
        DescriptorExhaustion()
        {
            ::getrlimit (RLIMIT_NOFILE, &original);
            auto lowered = original;
            // The soft limit is capped at 1024 so the loop opens at most that many files; for
            // example, a soft limit of 65536 becomes 1024, while 256 stays 256.
            lowered.rlim_cur = std::min<rlim_t> (original.rlim_cur, 1024);
            ::setrlimit (RLIMIT_NOFILE, &lowered);
            taken.reserve (lowered.rlim_cur);

            for (;;)
            {
                const int descriptor = ::open ("/dev/null", O_RDONLY | O_CLOEXEC);

                // exhausted is set only when opening fails with EMFILE, the per-process limit, and
                // not when it fails for another reason.
                if (descriptor < 0)
                {
                    exhausted = errno == EMFILE;
                    break;
                }

                taken.push_back (descriptor);
            }
        }

        ~DescriptorExhaustion()
        {
            for (const auto descriptor : taken)
                ::close (descriptor);

            ::setrlimit (RLIMIT_NOFILE, &original);
        }

        bool isExhausted() const noexcept { return exhausted; }

    private:
        rlimit original {};
        std::vector<int> taken;
        bool exhausted = false;

        JUCE_DECLARE_NON_COPYABLE (DescriptorExhaustion)
    };

    // Sends a byte at a time from a thread of its own until the server hangs
    // up or the test ends.
    class Trickle final
    {
    public:
        Trickle (LoopbackClient& target, std::string text, int intervalMs)
            : thread (
                [this, &target, text = std::move (text), intervalMs]
                {
                    // running is read once per round, so after the destructor clears it the loop
                    // ends after at most one more send and sleep. Once i passes the end of text,
                    // the last character is repeated, so the request never completes on its own.
                    for (size_t i = 0; running; ++i)
                    {
                        // A failed send means the server has hung up, and the thread ends at once.
                        if (! target.send (std::string (1, text[std::min (i, text.size() - 1)])))
                            return;

                        std::this_thread::sleep_for (std::chrono::milliseconds (intervalMs));
                    }
                })
        {
        }

        ~Trickle()
        {
            // The flag is cleared before join so the thread can leave its loop; join then waits
            // for it to do so.
            running = false;
            thread.join();
        }

    private:
        std::atomic<bool> running { true };
        std::thread thread;

        JUCE_DECLARE_NON_COPYABLE (Trickle)
    };

    class StandInServer : public ::testing::Test
    {
    protected:
        void SetUp() override
        {
            server.route ("GET", "/", [] (const Request&) { return Response::text (200, "ok\n"); });
            ASSERT_TRUE (server.start (0));
            // Tests connect to the port read back from the server after it starts, not to a fixed
            // number.
            port = server.getPort();
        }

        bool answersPlainGet() const { return statusLine (LoopbackClient::get (port, "/")) == "HTTP/1.1 200 OK"; }

        standin::HttpServer server;
        int port = 0;
    };
}

TEST_F (StandInServer, KeepsAcceptingAfterRunningOutOfDescriptors)
{
    // early is made before the descriptors run out, so it already holds its socket.
    LoopbackClient early;

    {
        const DescriptorExhaustion exhaustion;
        ASSERT_TRUE (exhaustion.isExhausted());
        // The client's socket already exists, so connecting needs no new descriptor here; only the
        // server's accept meets the shortage.
        ASSERT_TRUE (early.connect (port));
        ASSERT_TRUE (early.send (plainGet));

        // The server has met the shortage before the descriptors come back.
        ASSERT_TRUE (testing_support::waitUntil ([this] { return server.getFailedAccepts() > 0; }));
    }

    // The block has ended by this point, so the descriptors are back, and the pending connection
    // must still get its answer.
    EXPECT_EQ (statusLine (early.readUntilClosed()), "HTTP/1.1 200 OK");
    EXPECT_TRUE (answersPlainGet());
}

TEST_F (StandInServer, ClientThatStallsOrTricklesItsRequestIsDroppedWhileOthersAreServed)
{
    // The 8-second budget below counts from this point, so it covers the time already spent
    // connecting and on the probe.
    const auto started = std::chrono::steady_clock::now();
    LoopbackClient stalled, trickling;
    ASSERT_TRUE (stalled.connect (port) && trickling.connect (port));
    // This request stops in the middle of a header and is never finished.
    ASSERT_TRUE (stalled.send ("GET / HTTP/1.1\r\nHost: 127."));
    const Trickle trickle (trickling, "GET / HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Slow: aaaaaaaa", 100);

    // The probe must be served while both slow clients hold their connections.
    EXPECT_TRUE (answersPlainGet());

    // A few seconds is the server's allowance for a whole request.
    const auto leftOf8s = [&started]
    {
        // For example, if 1.5 s have passed, this gives 6500 ms. Each read gets only the time
        // left, so the two reads together never wait past 8 s from the start.
        return (int) std::chrono::duration_cast<std::chrono::milliseconds> (started + std::chrono::seconds (8)
                                                                            - std::chrono::steady_clock::now())
            .count();
    };

    stalled.readUntilClosed (leftOf8s());
    // This is true only when reading ended because the server closed, not because the time ran
    // out.
    EXPECT_TRUE (stalled.wasClosedByServer());
    trickling.readUntilClosed (leftOf8s());
    EXPECT_TRUE (trickling.wasClosedByServer());
    EXPECT_TRUE (answersPlainGet());
}

TEST_F (StandInServer, StopEndsAtOnceWhileClientsKeepSendingAndABodyStreams)
{
    server.route ("GET", "/endless",
                  [] (const Request&)
                  {
                      Response response;
                      // 2^40 bytes is far more than the test can transfer, so the body is still
                      // streaming when stop is called.
                      response.contentLength = std::uint64_t (1) << 40;
                      response.producer = [] (const standin::BodyWriter& write)
                      {
                          const std::string chunk (64 * 1024, 'x');

                          // The producer keeps writing until the writer returns false, so it
                          // leaves the loop only when the server refuses more output.
                          while (write (chunk.data(), chunk.size()))
                          {
                          }
                      };
                      return response;
                  });

    // One trickles a request that never ends, one sends on after its answer,
    // one never reads the endless body it asked for.
    LoopbackClient trickling, chattering, notReading;
    ASSERT_TRUE (trickling.connect (port) && chattering.connect (port) && notReading.connect (port));
    // chattering sends a complete request, and its Trickle later keeps sending bytes after the
    // answer.
    ASSERT_TRUE (chattering.send (plainGet));
    ASSERT_TRUE (notReading.send ("GET /endless HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n"));

    std::future<void> stopped;

    {
        const Trickle slowRequest (trickling, "GET / HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Slow: aaaaaaaa", 20);
        const Trickle afterTheAnswer (chattering, "more and more", 20);

        EXPECT_TRUE (answersPlainGet());
        // This waits until the server has recorded three requests, which matches the three
        // complete ones sent: chattering's, notReading's and the probe's.
        EXPECT_TRUE (testing_support::waitUntil ([this] { return server.getRequests().size() == 3; }));

        // stop runs on a thread of its own so the test can time it. If it hangs, wait_for reports
        // a timeout after 2 s instead of the test blocking here.
        stopped = std::async (std::launch::async, [this] { server.stop(); });
        EXPECT_EQ (stopped.wait_for (std::chrono::seconds (2)), std::future_status::ready);
    }

    // get waits for stop to finish even if it took longer than 2 s, and it passes on any exception
    // stop threw.
    stopped.get();
}

TEST_F (StandInServer, MoreConnectionsThanTheBoundWaitTheirTurnWithoutAThreadEach)
{
    ASSERT_TRUE (answersPlainGet());
    const auto threadsBefore = countThreads();

    // More than the server takes at once; none of them sends anything.
    std::vector<std::unique_ptr<LoopbackClient>> silent (100);

    for (auto& client : silent)
    {
        client = std::make_unique<LoopbackClient>();
        ASSERT_TRUE (client->connect (port));
    }

    LoopbackClient later;
    ASSERT_TRUE (later.connect (port));
    ASSERT_TRUE (later.send (plainGet));

    // Some go away; the server takes the waiting ones, the later one too.
    for (size_t i = 0; i < 40; ++i)
        silent[i]->close();

    EXPECT_EQ (statusLine (later.readUntilClosed()), "HTTP/1.1 200 OK");
    // Fewer than 10 new threads while about 60 connections are still open shows that the server
    // does not give each connection a thread.
    EXPECT_LT (countThreads() - threadsBefore, 10);
    EXPECT_TRUE (answersPlainGet());
}

TEST_F (StandInServer, HeaderHoldingALineBreakIsNeverWritten)
{
    // Each case spoils an otherwise valid answer with a CR or LF in a header value, a header name
    // or the reason phrase.
    const std::vector<std::pair<const char*, std::function<void (Response&)>>> cases {
        { "value with CR LF",
          [] (Response& r)
          {
              r.headers.emplace_back ("Location", "/next\r\nInjected: yes");
          } },
        { "value with LF",
          [] (Response& r)
          {
              r.headers.emplace_back ("Location", "/next\nInjected: yes");
          } },
        { "value with CR",
          [] (Response& r)
          {
              r.headers.emplace_back ("X-Note", "a\rInjected: yes");
          } },
        { "name with CR LF",
          [] (Response& r)
          {
              r.headers.emplace_back ("Injected: yes\r\nX-Note", "a");
          } },
        { "reason with CR LF",
          [] (Response& r)
          {
              r.reason = "OK\r\nInjected: yes";
          } },
    };

    for (size_t i = 0; i < cases.size(); ++i)
    {
        SCOPED_TRACE (cases[i].first);
        // Each case gets a path of its own, so the route being queried is the one set up for that
        // case.
        const auto path = "/case/" + std::to_string (i);

        server.route ("GET", path,
                      [spoil = cases[i].second] (const Request&)
                      {
                          auto response = Response::text (200, "fine\n");
                          spoil (response);
                          return response;
                      });

        const auto answer = LoopbackClient::get (port, path);
        // The spoiled answer must turn into a 500, and no part of the injected text may appear in
        // the bytes sent.
        EXPECT_EQ (statusLine (answer), "HTTP/1.1 500 Internal Server Error");
        EXPECT_EQ (answer.find ("Injected"), std::string::npos) << answer;
    }

    // After all five refusals, the server still answers a plain request normally.
    EXPECT_TRUE (answersPlainGet());
}

TEST_F (StandInServer, AccountServiceGivesCodesOnlyToTheHubsRedirectAddress)
{
    const auto clientId = platform::settings::clientId().toStdString();
    const auto clientSecret = platform::settings::clientSecret().toStdString();
    standin::AccountStandIn account (clientId, clientSecret);
    account.install (server);
    // The code is read before any request is made, so the answers below can be searched for it.
    const auto code = account.getIssuedCode();

    const auto authorize = [&] (const std::string& redirectUri)
    {
        // Every parameter is percent-encoded, so a redirect URI containing CR LF reaches the
        // server as data instead of breaking the request line.
        return LoopbackClient::get (port, "/oauth/authorize?client_id=" + standin::percentEncode (clientId)
                                              + "&response_type=code&state=s&redirect_uri="
                                              + standin::percentEncode (redirectUri));
    };

    const auto exchange = [&] (const std::string& redirectUri)
    {
        return LoopbackClient::exchange (
            port, "POST /oauth/token?grant_type=authorization_code&client_id=" + standin::percentEncode (clientId)
                      + "&client_secret=" + standin::percentEncode (clientSecret) + "&code="
                      + standin::percentEncode (code) + "&redirect_uri=" + standin::percentEncode (redirectUri)
                      + " HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: 0\r\n\r\n");
    };

    const auto toHub = authorize ("bxhub://oauth2");
    EXPECT_EQ (statusLine (toHub), "HTTP/1.1 302 Found");
    // The redirect must carry the code and echo state s, with the Location line ending right after
    // them.
    EXPECT_NE (toHub.find ("\r\nLocation: bxhub://oauth2?code=" + standin::percentEncode (code) + "&state=s\r\n"),
               std::string::npos)
        << toHub;

    // These are near misses of the accepted address: another scheme, a longer host, an extra path,
    // a query, an attempt at header injection, different letter case, and an empty value. Each one
    // must get a 400 with no Location and no code, and exchanging the code with it must fail too.
    for (const auto* foreign :
         { "https://elsewhere.example/callback", "bxhub://oauth2.elsewhere.example", "bxhub://oauth2/more",
           "bxhub://oauth2?next=x", "bxhub://oauth2\r\nSet-Cookie: a=1", "BXHUB://oauth2", "" })
    {
        SCOPED_TRACE (foreign);
        const auto answer = authorize (foreign);
        EXPECT_EQ (statusLine (answer), "HTTP/1.1 400 Bad Request");
        EXPECT_EQ (answer.find ("Location"), std::string::npos) << answer;
        EXPECT_EQ (answer.find (code), std::string::npos) << answer;
        EXPECT_EQ (statusLine (exchange (foreign)), "HTTP/1.1 400 Bad Request");
    }

    // The code still exchanges for the right address after the refused attempts, so those attempts
    // did not use it up.
    EXPECT_EQ (statusLine (exchange ("bxhub://oauth2")), "HTTP/1.1 200 OK");
    // Serving ends here while account, a local installed into the fixture's server, still exists;
    // the server outlives it.
    server.stop();
}
