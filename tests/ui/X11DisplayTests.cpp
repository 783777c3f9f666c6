// The toolkit's X connection as the hub prepares it, with a window of this
// test program on the test run's X display.
#include "ui/X11Display.h"

#include "tests/support/ScopedChildProcess.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

// The toolkit's display comes with its X declarations only, after the test
// framework's headers: X's macros (None) break them.
#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1
#include <juce_gui_basics/juce_gui_basics.h>

#include <atomic>
#include <memory>

using testing_support::runOnMessageThread;
using testing_support::waitUntil;

namespace
{
    struct ClickTarget final : juce::Component
    {
        void paint (juce::Graphics& g) override
        {
            g.fillAll (juce::Colours::darkgrey);
            painted = true;
        }

        void mouseEnter (const juce::MouseEvent&) override { entered = true; }
        void mouseDown (const juce::MouseEvent&) override { ++presses; }

        std::atomic<bool> painted { false }, entered { false };
        std::atomic<int> presses { 0 };
    };
}

// A click that Xlib read while the toolkit waited for a reply outside its
// input callback (here an XSync, as a paint or a window change makes) is in
// Xlib's queue, and the connection has nothing more to read: nothing else
// would come to wake the toolkit.
TEST (UiX11Display, InputTakenInWhileWaitingForAReplyIsHandledWithoutAnotherEvent)
{
    ASSERT_NE (juce::SystemStats::getEnvironmentVariable ("DISPLAY", {}), juce::String()) << "run under Xvfb";

    std::unique_ptr<ClickTarget> made;
    juce::Point<int> centre;

    runOnMessageThread (
        [&]
        {
            // Twice, as when a second caller prepares the same connection.
            ui::prepareX11Display();
            ui::prepareX11Display();
            made = std::make_unique<ClickTarget>();
            made->setBounds (100, 100, 200, 200);
            made->addToDesktop (0);
            made->setVisible (true);
            centre = made->getScreenBounds().getCentre();
        });

    auto& target = *made;

    // Made and deleted on the message thread, also when a check fails.
    struct Remove
    {
        std::unique_ptr<ClickTarget>& component;
        ~Remove() { runOnMessageThread ([this] { component.reset(); }); }
    } remove { made };

    ASSERT_TRUE (waitUntil ([&] { return target.painted.load(); }, 30000));
    testing_support::runAndReadOutput ({ "xdotool", "mousemove", juce::String (centre.x), juce::String (centre.y) });
    ASSERT_TRUE (waitUntil ([&] { return target.entered.load(); }, 30000));

    int queued = 0;

    runOnMessageThread (
        [&]
        {
            auto* x11 = juce::X11Symbols::getInstance();
            auto* display = juce::XWindowSystem::getInstance()->getDisplay();

            testing_support::runAndReadOutput ({ "xdotool", "click", "1" });
            x11->xSync (display, False);
            queued = x11->xEventsQueued (display, QueuedAlready);
        });

    ASSERT_GE (queued, 2) << "the press and release were not in Xlib's queue";
    EXPECT_TRUE (waitUntil ([&] { return target.presses.load() == 1; }, 10000)) << "the click was left in the queue";
}
