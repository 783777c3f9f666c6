#pragma once

#include "account/AccountSession.h"
#include "platform/Settings.h"
#include "services/standin/StandInServices.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace testing_support
{
    // Takes the token endpoint over from the stand-in: a request that holds
    // waits until release(), the others are answered at once; each gets what
    // answer makes of it. Lets a test act while an answer is on its way.
    class HeldTokenEndpoint final
    {
    public:
        using Answer = std::function<standin::Response (const standin::Request&)>;
        using Holds = std::function<bool (const standin::Request&)>;

        HeldTokenEndpoint (
            standin::HttpServer& server, Answer answer, Holds holds = [] (const standin::Request&) { return true; })
        {
            server.route ("POST", "/oauth/token",
                          [state = state, answer, holds] (const standin::Request& request)
                          {
                              if (holds (request))
                              {
                                  std::unique_lock<std::mutex> guard (state->lock);
                                  ++state->held;
                                  state->changed.notify_all();
                                  // Bounded only so that a failed test cannot hold up the server's stop.
                                  state->changed.wait_for (guard, std::chrono::seconds (60),
                                                           [&] { return state->released; });
                              }

                              return answer (request);
                          });
        }

        ~HeldTokenEndpoint() { release(); }

        // Waits until a request is held; false when none came.
        bool waitForHeldRequest()
        {
            std::unique_lock<std::mutex> guard (state->lock);
            return state->changed.wait_for (guard, std::chrono::seconds (10), [this] { return state->held > 0; });
        }

        void release()
        {
            const std::lock_guard<std::mutex> guard (state->lock);
            state->released = true;
            state->changed.notify_all();
        }

        static standin::Response grant (const std::string& accessToken, const std::string& refreshToken)
        {
            return standin::Response::json (200, R"({"access_token":")" + accessToken + R"(","refresh_token":")"
                                                     + refreshToken + R"("})");
        }

    private:
        struct State
        {
            std::mutex lock;
            std::condition_variable changed;
            int held = 0;
            bool released = false;
        };

        const std::shared_ptr<State> state = std::make_shared<State>();

        JUCE_DECLARE_NON_COPYABLE (HeldTokenEndpoint)
    };

    // A stand-in account service on a free loopback port, the hub pointed at it,
    // and a session of its own on a token file in a temporary folder.
    class AccountServiceTest : public ::testing::Test
    {
    protected:
        AccountServiceTest()
        {
            if (services.start())
                root.emplace ("QUILLON_ACCOUNT_ROOT", server.getRootUrl());
        }

        void SetUp() override { ASSERT_TRUE (root.has_value()) << "the stand-in account service did not start"; }

        std::vector<standin::Request> tokenRequests() const
        {
            std::vector<standin::Request> found;

            for (auto& request : server.getRequests())
                if (request.path == "/oauth/token")
                    found.push_back (request);

            return found;
        }

        // Takes a code as if the sign-in redirect had brought it.
        static void acceptCode (AccountSession& target, const std::string& code)
        {
            const auto proof = target.beginSignIn();
            ASSERT_TRUE (target.setAuthorizationCode (code, proof.state));
        }

        void signIn (AccountSession& target)
        {
            acceptCode (target, standIn.getIssuedCode());
            ASSERT_TRUE (target.exchangeAuthorizationCode());
        }

        juce::String fileText() const { return tokenFileLocation.loadFileAsString(); }

        testing_support::TemporaryFolder folder;
        const juce::File tokenFileLocation = folder.get().getChildFile ("VELM/Tessaline/settings.xml");

        standin::StandInServices services;
        standin::AccountStandIn& standIn = services.accounts;
        standin::HttpServer& server = services.server;
        std::optional<testing_support::ScopedEnvironment> root;

        AccountSession session { tokenFileLocation };
    };
}
