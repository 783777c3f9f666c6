/*
 * Exercises hub::UpdateServiceRequest, which fetches a URL and gives the body as an optional
 * string, or nullopt when the request fails. The fixture starts the services, points
 * QUILLON_UPDATE_ROOT at their server so the index address follows it, and adds a /moved route
 * that redirects to its "to" parameter. The tests check that bodies come back whatever the status,
 * that the size and time Limits and the URL's scheme turn a fetch into nullopt, and that cancel
 * ends a request in flight and refuses later ones.
 */
#include "hub/feed/UpdateServiceRequest.h"
#include "services/standin/StandInServices.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <future>
#include <optional>

namespace
{
    class HubUpdateRequest : public ::testing::Test
    {
    protected:
        void SetUp() override
        {
            ASSERT_TRUE (services.start());
            // The variable is set only after start, when the root URL is known, and the optional
            // keeps it set until the fixture is destroyed.
            root.emplace ("QUILLON_UPDATE_ROOT", server.getRootUrl());

            // A redirect to wherever "to" says.
            server.route ("GET", "/moved",
                          [] (const standin::Request& request)
                          { return standin::Response::redirect (request.parameter ("to")); });
        }

        // percentEncode keeps the target, with its own ':', '/' and '?', inside the one "to"
        // parameter.
        std::string movedTo (const std::string& target) const
        {
            return server.getRootUrl() + "moved?to=" + standin::percentEncode (target);
        }

        std::optional<std::string> fetch (const std::string& url, hub::UpdateServiceRequest::Limits limits = {})
        {
            // A fresh request per call, so a cancel or limit from one fetch never reaches another.
            hub::UpdateServiceRequest request (limits);
            return request.fetch (juce::String (url));
        }

        standin::StandInServices services;
        // These references bind to members of services, which is declared first, so they are valid
        // from construction.
        standin::UpdateStandIn& updates = services.updates;
        standin::HttpServer& server = services.server;
        std::optional<testing_support::ScopedEnvironment> root;
    };
}

TEST_F (HubUpdateRequest, TheIndexAddressFollowsTheServiceRoot)
{
    EXPECT_EQ (hub::UpdateServiceRequest::getIndexUrl(), juce::String (updates.getFeedUrl()));
}

TEST_F (HubUpdateRequest, GivesTheBodyWhateverTheStatus)
{
    EXPECT_EQ (fetch (updates.getFeedUrl()), updates.getDefaultFeed());

    EXPECT_EQ (fetch (movedTo (updates.getFeedUrl())), updates.getDefaultFeed()) << "a redirect on the web is followed";

    // A 500 still gives its body; only failed transfers, exceeded limits and refused schemes give
    // nullopt.
    updates.setFeedStatus (500);
    EXPECT_EQ (fetch (updates.getFeedUrl()), "The update service answers 500.\n");
}

TEST_F (HubUpdateRequest, FailuresGiveNoAnswer)
{
    const testing_support::RefusingPort refusing;
    const auto closedPort = refusing.get();
    ASSERT_NE (closedPort, 0);

    // An answer that announces no length and goes on past the bound.
    server.route ("GET", "/endless",
                  [] (const standin::Request&)
                  {
                      standin::Response response;
                      response.sendContentLength = false;
                      // No Content-Length, so only a running byte count can catch it; up to 1000
                      // chunks of 4096 bytes, about 4 MB, stopping early once write returns false.
                      response.producer = [] (const standin::BodyWriter& write)
                      {
                          const std::string chunk (4096, 'x');

                          for (int i = 0; i < 1000 && write (chunk.data(), chunk.size()); ++i)
                          {
                          }
                      };
                      return response;
                  });

    // 1000 bytes must be below the default feed's size for the announced-length case to fail.
    hub::UpdateServiceRequest::Limits small;
    small.maxBytes = 1000;
    hub::UpdateServiceRequest::Limits quick;
    // 300 ms against the 60000 ms delay set below.
    quick.timeout = std::chrono::milliseconds (300);

    const struct
    {
        const char* what;
        std::string url;
        hub::UpdateServiceRequest::Limits limits;
        std::function<void()> prepare;
    } cases[] = {
        { "no service",
          "http://127.0.0.1:" + std::to_string (closedPort) + "/",
          {},
          [] {
          } },
        { "an announced length over the bound", updates.getFeedUrl(), small,
          [] {
          } },
        { "a body that grows over the bound", server.getRootUrl() + "endless", small,
          [] {
          } },
        { "a service that stays silent past the time-out", updates.getFeedUrl(), quick,
          [this]
          {
              // The delay stays set, but the later cases never ask for the feed.
              updates.setFeedDelay (60000);
          } },
        { "a redirect to a local file",
          movedTo ("file:///etc/hostname"),
          {},
          [] {
          } },
        { "a scheme other than http",
          "file:///etc/hostname",
          {},
          [] {
          } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        c.prepare();
        EXPECT_EQ (fetch (c.url, c.limits), std::nullopt);
    }
}

TEST_F (HubUpdateRequest, ACancelEndsTheRequestAndRefusesLaterOnes)
{
    updates.setFeedDelay (60000);
    hub::UpdateServiceRequest request;

    // The fetch runs on another thread; the lambda holds request by reference, which stays valid
    // because answer is waited on below.
    auto answer = std::async (std::launch::async, [&] { return request.fetch (updates.getFeedUrl()); });
    // Waiting until the server has the request makes the cancel hit a request in flight rather
    // than one not yet sent.
    ASSERT_TRUE (testing_support::waitUntil ([this] { return ! server.getRequests().empty(); }));

    request.cancel();
    // Five seconds against a 60-second delay, so readiness can only come from the cancel.
    ASSERT_EQ (answer.wait_for (std::chrono::seconds (5)), std::future_status::ready) << "the cancel ended it";
    EXPECT_EQ (answer.get(), std::nullopt);

    // With the delay gone and the log cleared, a later fetch on the same object must give nullopt
    // without reaching the server at all.
    updates.setFeedDelay (0);
    server.clearRequests();
    EXPECT_EQ (request.fetch (updates.getFeedUrl()), std::nullopt);
    EXPECT_TRUE (server.getRequests().empty());
}
