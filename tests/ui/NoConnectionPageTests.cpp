/*
 * Builds the no-internet page and the dimming layer directly and checks what they show. The first
 * test sizes the page to 400 by 712 and checks child bounds, fonts, colours, texts and snapshot
 * pixels. The second test checks the page title under Japanese translations. The last test checks
 * that the dimming layer paints the same colour at its corners and centre.
 */
#include "tests/support/TestSupport.h"
#include "tests/ui/PageTestSupport.h"
#include "ui/NoInternetComponent.h"
#include "ui/ShadowComponent.h"
#include "ui/VYXHubLookAndFeel.h"

#include <gtest/gtest.h>

using testing_support::findChild;
using testing_support::runOnMessageThread;

namespace
{
    const juce::Colour amber { 0xfff9c032 };
    const juce::Colour ink { 0xff141414 };
}

TEST (UiNoConnectionPage, BoundsColoursAndTexts)
{
    runOnMessageThread (
        []
        {
            VYXHubLookAndFeel lookAndFeel;
            juce::ActionBroadcaster broadcaster;
            NoInternetComponent page (&broadcaster, "VYXHubPageNameNoInternetConnection");
            page.setLookAndFeel (&lookAndFeel);
            // At 400 pixels wide, the title and the message both start at x = 20 and are 360 wide,
            // leaving a 20-pixel margin on each side.
            page.setBounds (0, 0, 400, 712);

            auto& title = *findChild<juce::Label> (page);
            auto& message = *findChild<juce::TextEditor> (page);

            EXPECT_EQ (page.getName(), "VYXHubPageNameNoInternetConnection");
            EXPECT_EQ (title.getBounds(), juce::Rectangle<int> (20, 50, 360, 30));
            EXPECT_EQ (message.getBounds(), juce::Rectangle<int> (20, 90, 360, 100));
            EXPECT_TRUE (title.isVisible());
            EXPECT_TRUE (message.isVisible());

            EXPECT_EQ (title.getText(), "No Internet Connection");
            EXPECT_EQ (title.findColour (juce::Label::textColourId), ink);
            EXPECT_FLOAT_EQ (title.getFont().getHeight(), 28.0f);
            EXPECT_TRUE (title.getFont().isBold());

            EXPECT_EQ (message.getText(), NoInternetComponent::message);
            EXPECT_TRUE (message.isReadOnly());
            EXPECT_TRUE (message.isMultiLine());
            EXPECT_EQ (message.findColour (juce::TextEditor::textColourId), ink);
            EXPECT_EQ (message.findColour (juce::TextEditor::backgroundColourId), amber);

            // The snapshot checks that the amber ground covers the page, from near its top-left to
            // near its bottom-right.
            const auto image = page.createComponentSnapshot (page.getLocalBounds());
            EXPECT_EQ (image.getPixelAt (5, 5), amber);
            EXPECT_EQ (image.getPixelAt (200, 400), amber);
            EXPECT_EQ (image.getPixelAt (395, 705), amber);
            // Dark text on the amber ground, in the title's and the message's areas.
            auto darkInTitle = 0, darkInMessage = 0;

            // Scans x 20 to 379 over rows 50 to 189. Dark pixels above y = 80 count for the title
            // and the rest count for the message. Brightness below 0.3 counts as dark.
            for (int y = 50; y < 190; ++y)
                for (int x = 20; x < 380; ++x)
                    if (image.getPixelAt (x, y).getBrightness() < 0.3f)
                        ++(y < 80 ? darkInTitle : darkInMessage);

            EXPECT_GT (darkInTitle, 50);
            EXPECT_GT (darkInMessage, 100);

            page.setLookAndFeel (nullptr);
        });
}

TEST (UiNoConnectionPage, TitleComesFromTheJapaneseTable)
{
    // The translations stay in force for the whole test, including the work run on the message
    // thread.
    const testing_support::ScopedTranslations japanese ("ja");

    runOnMessageThread (
        []
        {
            // The page is built without a broadcaster; only its title text is read.
            NoInternetComponent page (nullptr, "VYXHubPageNameNoInternetConnection");
            EXPECT_EQ (findChild<juce::Label> (page)->getText(),
                       juce::String (juce::CharPointer_UTF8 ("インターネットに接続できません")));
        });
}

TEST (UiDimmingLayer, PaintsTranslucentBlack)
{
    runOnMessageThread (
        []
        {
            ShadowComponent shadow;
            shadow.setBounds (0, 0, 40, 30);
            const auto image = shadow.createComponentSnapshot (shadow.getLocalBounds());

            // The corners and the centre must all carry the same translucent black, so the layer
            // is painted uniformly.
            for (const auto point : { juce::Point<int> (0, 0), juce::Point<int> (20, 15), juce::Point<int> (39, 29) })
                EXPECT_EQ (image.getPixelAt (point.x, point.y), juce::Colour (0xc8000000)) << point.toString();
        });
}
