/*
 * Builds and tears down the main layout on top of the product-list fixture, and gives tests
 * helpers that read or drive the layout on the message thread. createLayout sets the network
 * state, then builds the layout and the download connection. When the network is up, it waits for
 * the first "databaseupdate" announcement. countAnnouncements counts those messages in the
 * database log, so a test takes a count before it acts and then waits for the count to grow.
 * TearDown undoes createLayout in reverse order before handing over to the base fixture.
 */
#include "tests/ui/LayoutTest.h"

#include "platform/NetworkState.h"

namespace testing_support
{
    void LayoutTest::TearDown()
    {
        run (
            [this]
            {
                // Passing true moves animated components to their final places. This runs before
                // the layout is destroyed, so the animator holds no component that is about to be
                // deleted.
                juce::Desktop::getInstance().getAnimator().cancelAllAnimations (true);
                // The download connection's alert callback holds a raw pointer to the layout, so
                // the connection is destroyed first.
                downloads.reset();
                layout.reset();
            });
        platform::setNetworkStateForTesting ({});
        ProductListTest::TearDown();
    }

    void LayoutTest::createLayout (bool networkUp)
    {
        platform::setNetworkStateForTesting (networkUp);
        // Counted before the layout is built, because building it starts the first pass.
        const auto before = countAnnouncements();

        run (
            [this]
            {
                layout = std::make_unique<MainLayoutComponent>();
                layout->setAlertPresenter (alerts.presenter());

                // As the program wires it: the download manager's alerts
                // through the layout.
                downloads = std::make_unique<hub::DownloaderConnection> (
                    [page = layout.get()] (const juce::String& title, const juce::String& message)
                    { page->presentAlert (title, message); });
            });

        if (networkUp)
        {
            // With the network down, no pass is awaited and the layout is only let settle.
            ASSERT_TRUE (waitUntil ([&] { return countAnnouncements() > before; }, 30000))
                << "the first pass was not announced";
        }

        flushMessageThread();
        waitForAnimations();
    }

    int LayoutTest::countAnnouncements() const
    {
        const auto messages = databaseLog.getMessages();
        return (int) std::count_if (messages.begin(), messages.end(),
                                    [] (const juce::String& m) { return m.startsWith ("databaseupdate"); });
    }

    void LayoutTest::dispatch (const juce::String& message)
    {
        run ([this, message] { layout->actionListenerCallback (message); });
    }

    juce::StringArray LayoutTest::stackNames()
    {
        juce::StringArray names;
        run (
            [&]
            {
                for (auto* entry : layout->getPageStack())
                    names.add (entry->getName());
            });
        return names;
    }

    void LayoutTest::waitForAnimations()
    {
        // Polls until the animator is idle, asking it on the message thread each time. The result
        // is not checked, so a timeout falls through to the flush.
        waitUntil (
            []
            {
                auto animating = true;
                runOnMessageThread ([&] { animating = juce::Desktop::getInstance().getAnimator().isAnimating(); });
                return ! animating;
            });
        flushMessageThread();
    }

    juce::Component* LayoutTest::page (const char* name)
    {
        juce::Component* found = nullptr;
        run ([&] { found = layout->getPageForName (name); });
        return found;
    }
}
