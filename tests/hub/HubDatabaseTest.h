#pragma once

#include "account/AccountSession.h"
#include "catalogue/ProductInfo.h"
#include "hub/VYXHubDatabase.h"
#include "services/standin/StandInServices.h"
#include "tests/support/ActionRecorder.h"
#include "tests/support/ProductsAnswer.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace testing_support
{
    // A hub database on a session of its own, the stand-in account and update
    // services on one loopback server, and a Wine prefix in a temporary folder.
    class HubDatabaseTest : public ::testing::Test
    {
    protected:
        HubDatabaseTest()
        {
            // If start fails, the optionals stay empty and SetUp turns that into a single clear
            // failure.
            if (services.start())
            {
                accountRoot.emplace ("QUILLON_ACCOUNT_ROOT", server.getRootUrl());
                updateRoot.emplace ("QUILLON_UPDATE_ROOT", server.getRootUrl());
            }
        }

        // Drops the database on the message thread in the destructor body, which runs before any
        // member, including the session, is destroyed.
        ~HubDatabaseTest() override { deleteDatabase(); }

        void SetUp() override
        {
            ASSERT_TRUE (accountRoot.has_value()) << "the stand-in services did not start";
            makeDatabase();
        }

        // Assigning the new database frees any previous one first. A new recorder then replaces
        // the log.
        void makeDatabase (hub::UpdateServiceRequest::Limits limits = {})
        {
            runOnMessageThread (
                [this, limits]
                {
                    database = std::make_unique<VYXHubDatabase> (
                        session,
                        [this]
                        {
                            // The downloads folder is created only when the database asks for it.
                            downloads.createDirectory();
                            return downloads;
                        },
                        limits);
                    log = std::make_unique<ActionRecorder>();
                    database->getBroadcaster().addActionListener (log.get());
                });
        }

        void deleteDatabase()
        {
            runOnMessageThread (
                [this]
                {
                    database.reset();
                    log.reset();
                });
        }

        void signIn()
        {
            const auto proof = session.beginSignIn();
            ASSERT_TRUE (session.setAuthorizationCode (accounts.getIssuedCode(), proof.state));
            ASSERT_TRUE (session.exchangeAuthorizationCode());
        }

        // The account owns the products with these numbers.
        void setOwnedProducts (const std::vector<int>& numbers) { accounts.setProducts (productsAnswer (numbers)); }

        // Every pass broadcasts a message starting with databaseupdate, sometimes followed by a
        // code such as 2 or 3.
        size_t countAnnouncements() const { return log->startingWith ("databaseupdate").size(); }

        void startRefresh()
        {
            runOnMessageThread ([this] { database->startRefresh(); });
        }

        // Starts a pass and gives its announcement.
        juce::String runPass()
        {
            // Counting before the start keeps an earlier pass's announcement from being taken for
            // this one's.
            const auto before = countAnnouncements();
            startRefresh();

            // Waits up to 30 seconds. On timeout it records a failure and returns an empty string,
            // so the test carries on.
            if (! waitUntil ([&] { return countAnnouncements() > before; }, 30000))
            {
                ADD_FAILURE() << "no announcement";
                return {};
            }

            return log->startingWith ("databaseupdate").back();
        }

        size_t countRequests (const std::string& path) const
        {
            const auto requests = server.getRequests();
            return (size_t) std::count_if (requests.begin(), requests.end(),
                                           [&] (const standin::Request& r) { return r.path == path; });
        }

        // Runs fn with the database on the message thread and gives its result.
        template <typename Fn>
        auto read (Fn&& fn)
        {
            // result is value-initialised so the lambda can assign to it, which means fn's return
            // type must be default-constructible and assignable.
            decltype (fn (*database)) result {};
            runOnMessageThread ([&] { result = fn (*database); });
            return result;
        }

        TemporaryFolder folder;
        ScopedEnvironment winePrefix { "WINEPREFIX",
                                       folder.get().getChildFile ("wine").getFullPathName().toStdString() };
        // The database's downloads callback creates this folder and returns it.
        const juce::File downloads = folder.get().getChildFile ("Downloads");

        standin::StandInServices services;
        standin::AccountStandIn& accounts = services.accounts;
        standin::UpdateStandIn& updates = services.updates;
        standin::HttpServer& server = services.server;
        std::optional<ScopedEnvironment> accountRoot;
        std::optional<ScopedEnvironment> updateRoot;

        AccountSession session { folder.get().getChildFile ("VELM/Tessaline/settings.xml") };

        // Made and deleted on the message thread, before the session goes.
        std::unique_ptr<VYXHubDatabase> database;
        std::unique_ptr<ActionRecorder> log;
    };
}
