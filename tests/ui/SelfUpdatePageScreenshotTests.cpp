// Writes pictures of the self-update page, as offered and with the fallback
// shown, into the build folder (QUILLON_SCREENSHOT_DIR) for a person to
// look at.
#include "tests/support/TestSupport.h"
#include "ui/AppNewVersionComponent.h"
#include "ui/VYXHubLookAndFeel.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace
{
    // Writes name.png into QUILLON_SCREENSHOT_DIR. A failed write records a failure that names the
    // picture, and the test goes on.
    void save (const juce::Image& image, const juce::String& name)
    {
        EXPECT_TRUE (
            testing_support::writePng (image, juce::File (QUILLON_SCREENSHOT_DIR).getChildFile (name + ".png")))
            << name;
    }

    int pixelsNear (const juce::Image& image, juce::Rectangle<int> area, juce::Colour colour)
    {
        return testing_support::countPixelsNear (image, area, colour);
    }
}

TEST (UiSelfUpdatePageScreenshots, OfferedAndWithTheFallback)
{
    testing_support::runOnMessageThread (
        []
        {
            VYXHubLookAndFeel lookAndFeel;
            // Both the default and the page's own look and feel point at this stack object, so
            // both are cleared before it goes out of scope: the page's inside the inner block, the
            // default after it.
            juce::LookAndFeel::setDefaultLookAndFeel (&lookAndFeel);

            {
                AppNewVersionComponent page (nullptr, "VYXHubPageNameAppNewVersion");
                page.setLookAndFeel (&lookAndFeel);
                page.setBounds (0, 0, 400, 712);

                const auto offered = page.createComponentSnapshot (page.getLocalBounds());
                save (offered, "self-update-offer-en");

                // Calling timerCallback directly stands in for the fallback count running out,
                // with no waiting for the timer.
                page.timerCallback();
                const auto fallback = page.createComponentSnapshot (page.getLocalBounds());
                save (fallback, "self-update-fallback-en");

                // Light title and message, the red button, and a pink link only
                // once the fallback shows.
                const juce::Colour light (0xffc8c8c8), red (0xffe9465d), pink (0xffef82af);
                // The areas are the bounds of the title, message, button, fallback text and link
                // on a page 712 pixels high. The red check needs more than 10000 of the button's
                // 360 × 60 = 21600 pixels.
                EXPECT_GT (pixelsNear (offered, { 20, 50, 360, 30 }, light), 100);
                EXPECT_GT (pixelsNear (offered, { 20, 90, 360, 60 }, light), 100);
                EXPECT_GT (pixelsNear (offered, { 20, 170, 360, 60 }, red), 10000);
                EXPECT_EQ (pixelsNear (offered, { 20, 632, 360, 60 }, pink), 0);
                EXPECT_GT (pixelsNear (fallback, { 20, 632, 360, 60 }, pink), 50);
                EXPECT_GT (pixelsNear (fallback, { 20, 572, 360, 60 }, light), 100);

                page.setLookAndFeel (nullptr);
            }

            juce::LookAndFeel::setDefaultLookAndFeel (nullptr);
        });
}
