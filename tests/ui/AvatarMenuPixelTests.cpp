// The avatar menu as the toolkit shows it in a window on the display, with
// the account's name and e-mail from a database pass: what its panel's
// labels put into the menu's pixels.
#include "tests/support/ScopedChildProcess.h"
#include "tests/ui/ProductListTest.h"
#include "ui/UserInfoComponent.h"
#include "ui/X11Display.h"
#include "ui/YourItemComponent.h"

using testing_support::findChild;

namespace
{
    // What one label left in the picture of the menu.
    struct Ink
    {
        juce::String text;
        juce::Colour paper;         // at the label's far end, where no text reaches
        float darkest = 1.0f;       // the lowest brightness in the label
        int inkedPixels = 0;        // pixels well apart from the paper
    };

    Ink readInk (const juce::Image& picture, const juce::Label& label, juce::Rectangle<int> area)
    {
        Ink ink;
        ink.text = label.getText();
        ink.paper = picture.getPixelAt (area.getRight() - 2, area.getCentreY());

        for (int y = area.getY(); y < area.getBottom(); ++y)
            for (int x = area.getX(); x < area.getRight(); ++x)
            {
                const auto pixel = picture.getPixelAt (x, y);
                ink.darkest = juce::jmin (ink.darkest, pixel.getBrightness());

                if (std::abs (pixel.getBrightness() - ink.paper.getBrightness()) > 0.4f)
                    ++ink.inkedPixels;
            }

        return ink;
    }
}

class UiAvatarMenuPixels : public testing_support::ProductListTest
{
};

TEST_F (UiAvatarMenuPixels, TheNameAndEmailAreDarkOnTheLightMenu)
{
    ASSERT_NE (juce::SystemStats::getEnvironmentVariable ("DISPLAY", {}), juce::String()) << "run under Xvfb";
    ASSERT_EQ (runPass(), "databaseupdate");

    // The toolkit's connection as the hub prepares it, so that the menu window
    // works on a bare X server whatever ran before, and an active window, as
    // the hub's is when its avatar is clicked.
    run ([] { ui::prepareX11Display(); });
    testing_support::ActiveWindow activeWindow;
    ASSERT_TRUE (activeWindow.isActive());

    std::unique_ptr<YourItemComponent> page;   // message thread

    run (
        [&]
        {
            // The program's own menu presenter: the toolkit's asynchronous menu.
            page = std::make_unique<YourItemComponent> (layoutBroadcaster.get(), "VYXHubPageNameProductList");
            page->setLookAndFeel (lookAndFeel.get());
            page->setBounds (0, 0, 400, 712);
            page->refreshPage();
            findChild<juce::ImageButton> (*page)->triggerClick();
        });

    juce::Component::SafePointer<juce::Component> panel;
    ASSERT_TRUE (testing_support::waitUntil (
        [&]
        {
            run ([&] { panel = testing_support::findShownAvatarPanel(); });
            return panel != nullptr;
        }));

    std::vector<Ink> inks;
    run (
        [&]
        {
            // The menu's whole window, drawn as the toolkit draws it on screen.
            auto* window = panel->getTopLevelComponent();
            const auto picture = window->createComponentSnapshot (window->getLocalBounds(), false);

            for (auto* child : panel->getChildren())
                if (auto* label = dynamic_cast<juce::Label*> (child))
                    inks.push_back (readInk (picture, *label, window->getLocalArea (label, label->getLocalBounds())));

            juce::PopupMenu::dismissAllActiveMenus();
        });

    ASSERT_EQ (inks.size(), 2u);
    EXPECT_EQ (inks[0].text, "Stand-in User");
    EXPECT_EQ (inks[1].text, "user@example.com");

    for (const auto& ink : inks)
    {
        SCOPED_TRACE (ink.text);
        EXPECT_GT (ink.paper.getBrightness(), 0.9f) << "the light menu background";
        EXPECT_LT (ink.darkest, 0.35f) << "dark grey text";
        EXPECT_GT (ink.inkedPixels, 30) << "enough of it to read";
    }

    ASSERT_TRUE (testing_support::waitUntil (
        [&]
        {
            auto gone = false;
            run ([&] { gone = panel == nullptr; });
            return gone;
        }));

    run (
        [&]
        {
            page->setLookAndFeel (nullptr);
            page.reset();
        });
}
