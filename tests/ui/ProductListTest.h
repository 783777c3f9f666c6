#pragma once

#include "account/AccountSession.h"
#include "catalogue/ProductInfo.h"
#include "hub/DownloaderConnection.h"
#include "hub/VYXHubDatabase.h"
#include "services/standin/StandInServices.h"
#include "tests/support/RecordingLauncher.h"
#include "tests/support/TestSupport.h"
#include "tests/ui/PageTestSupport.h"
#include "ui/Popups.h"
#include "ui/VYXHubLookAndFeel.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace testing_support
{
    // One item of a menu as a test reads it.
    struct MenuItemView
    {
        int id = 0;
        juce::String text;
        bool enabled = false;
        bool separator = false;
        juce::Component* custom = nullptr;   // the component a custom item shows

        bool operator== (const MenuItemView& other) const
        {
            return id == other.id && text == other.text && enabled == other.enabled && separator == other.separator
                   && (custom != nullptr) == (other.custom != nullptr);
        }
    };

    std::vector<MenuItemView> describeMenu (const juce::PopupMenu& menu);

    // Keeps the menus a page would show with their result handlers, in place
    // of the toolkit's asynchronous menu. Message thread only.
    class MenuRecorder final
    {
    public:
        struct Shown
        {
            juce::PopupMenu menu;
            juce::PopupMenu::Options options;
            std::function<void (int)> onResult;
        };

        ui::MenuPresenter presenter();

        std::vector<Shown> shown;
    };

    // Keeps the alerts a page would show, as "title / message".
    class AlertRecorder final
    {
    public:
        hub::AlertSink presenter();
        void add (const juce::String& title, const juce::String& message);
        juce::StringArray get() const;

    private:
        mutable std::mutex lock;
        juce::StringArray alerts;
    };

    // The process-wide hub database and download manager, as the product list
    // uses them, fed by the stand-in account and update services on one
    // loopback server, with the process-wide account session signed in,
    // installations in a Wine prefix of the test's own, a launcher that only
    // records, and the hub look-and-feel. The download manager's feed lookup
    // reads the database, as the program wires it.
    //
    // Installers can also be served from "held/<name>": the answer announces
    // a length, sends part of it and then waits, so a download stays running
    // at a known fraction until the test breaks it off.
    class ProductListTest : public ::testing::Test
    {
    protected:
        ProductListTest();
        ~ProductListTest() override;

        void SetUp() override;
        void TearDown() override;

        // The account owns the products with these numbers.
        void setOwnedProducts (const std::vector<int>& numbers);

        // The feed lists exactly these Windows items.
        struct Listing
        {
            std::string title;
            std::string version;
            std::string url;
            std::uint64_t length = 0;
        };
        void setFeed (const std::vector<Listing>& listings);

        // The default feed's installer of the item, with this version.
        Listing listed (const std::string& title, const std::string& version) const;

        // Runs a database pass and gives its announcement.
        juce::String runPass();

        // An installation found through ProgramData/<folder>/Setup.exe, whose
        // file version is 1.2.3.4.
        static void install (const juce::String& folder);
        // An uninstaller in Program Files/VELM/<folder>; the installation then
        // reads as 5.6.7.8.
        static juce::File installUninstaller (const juce::String& folder);

        // A download from "held/<name>" announcing total bytes and sending sent.
        std::string hold (const std::string& name, std::uint64_t total, std::uint64_t sent);
        // Every held answer under way ends now, short of its length; later
        // requests are held again.
        void breakHeldAnswers();

        // addDownload and start, as the list does: Downloading when the start
        // ran, else the item's state after it.
        int startDownload (const juce::String& title);
        int downloadState (const juce::String& title);
        double downloadProgress (const juce::String& title);
        bool waitForDownloadState (const juce::String& title, int state);

        // Runs fn on the message thread.
        static void run (const std::function<void()>& fn) { runOnMessageThread (fn); }

        // Delivered "avatarupdated" messages so far.
        int countAvatarUpdates() const;

        TemporaryFolder folder;
        ScopedEnvironment winePrefix { "WINEPREFIX",
                                       folder.get().getChildFile ("wine").getFullPathName().toStdString() };

        standin::StandInServices services;
        standin::AccountStandIn& accounts = services.accounts;
        standin::UpdateStandIn& updates = services.updates;
        standin::HttpServer& server = services.server;
        std::optional<ScopedEnvironment> accountRoot;
        std::optional<ScopedEnvironment> updateRoot;

        RecordingLauncher launcher;
        AlertRecorder alerts;                                         // the page's and the download manager's
        ActionRecorder databaseLog;                                   // the database's broadcaster
        ActionRecorder layoutLog;                                     // what pages send on the layout's broadcaster
        std::unique_ptr<juce::ActionBroadcaster> layoutBroadcaster;   // message thread
        std::unique_ptr<VYXHubLookAndFeel> lookAndFeel;               // message thread
        std::unique_ptr<hub::DownloaderConnection> downloads;         // message thread, as the program wires it

    private:
        struct HeldAnswer
        {
            std::uint64_t total = 0;
            std::uint64_t sent = 0;
        };

        mutable std::mutex heldLock;
        std::map<std::string, HeldAnswer> heldAnswers;
        std::atomic<int> heldGeneration { 0 };
        bool started = false;
    };
}
