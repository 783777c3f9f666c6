#pragma once

#include "account/AccountSession.h"
#include "platform/Settings.h"
#include "services/account/AccountStandIn.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace testing_support
{
    // A stand-in account service on a free loopback port, the hub pointed at it,
    // and a session of its own on a token file in a temporary folder.
    class AccountServiceTest : public ::testing::Test
    {
    protected:
        AccountServiceTest()
        {
            standIn.install (server);

            if (server.start (0))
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

        standin::AccountStandIn standIn { platform::settings::clientId().toStdString(),
                                          platform::settings::clientSecret().toStdString() };
        standin::HttpServer server;   // after the stand-in: stops before it goes
        std::optional<testing_support::ScopedEnvironment> root;

        AccountSession session { tokenFileLocation };
    };
}
