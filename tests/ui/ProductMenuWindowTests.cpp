// The avatar menu shown by the toolkit itself, in a window on the display:
// the panel at its top goes when the menu closes.
#include "tests/support/TestSupport.h"
#include "tests/ui/PageTestSupport.h"
#include "ui/UserInfoComponent.h"
#include "ui/VYXHubLookAndFeel.h"
#include "ui/X11Display.h"
#include "ui/YourItemComponent.h"

#include "hub/VYXHubDatabase.h"

#include <gtest/gtest.h>

using testing_support::runOnMessageThread;

TEST (UiProductPageMenuWindow, ThePanelGoesWhenTheMenuCloses)
{
    ASSERT_NE (juce::SystemStats::getEnvironmentVariable ("DISPLAY", {}), juce::String()) << "run under Xvfb";

    VYXHubLookAndFeel lookAndFeel;
    juce::ActionBroadcaster broadcaster;
    testing_support::ActionRecorder sent;
    std::unique_ptr<YourItemComponent> page;

    // The toolkit's connection as the hub prepares it, so that its menu
    // window works without a window manager, and an active window, as the
    // hub's is when its avatar is clicked.
    runOnMessageThread ([] { ui::prepareX11Display(); });
    testing_support::ActiveWindow activeWindow;
    ASSERT_TRUE (activeWindow.isActive());

    runOnMessageThread (
        [&]
        {
            broadcaster.addActionListener (&sent);
            page = std::make_unique<YourItemComponent> (&broadcaster, "VYXHubPageNameProductList");
            page->setLookAndFeel (&lookAndFeel);
            page->setBounds (0, 0, 400, 712);
            page->updateUserHeader();
            testing_support::findChild<juce::ImageButton> (*page)->triggerClick();
        });

    juce::Component::SafePointer<juce::Component> panel;
    ASSERT_TRUE (testing_support::waitUntil (
        [&]
        {
            runOnMessageThread ([&] { panel = testing_support::findShownAvatarPanel(); });
            return panel != nullptr;
        }));

    runOnMessageThread ([] { juce::PopupMenu::dismissAllActiveMenus(); });
    EXPECT_TRUE (testing_support::waitUntil (
        [&]
        {
            auto gone = false;
            runOnMessageThread ([&] { gone = panel == nullptr; });
            return gone;
        }));

    testing_support::flushMessageThread();
    EXPECT_TRUE (sent.getMessages().isEmpty()) << "a dismissed menu sends nothing";

    runOnMessageThread (
        [&]
        {
            page->setLookAndFeel (nullptr);
            page.reset();
            VYXHubDatabase::deleteInstance();
        });
}
