// Writes pictures of the start page and the no-connection page, in English
// and in Japanese, into the build folder (QUILLON_SCREENSHOT_DIR) for a
// person to look at.
#include "tests/support/TestSupport.h"
#include "tests/ui/PageTestSupport.h"
#include "ui/JapaneseTypeface.h"
#include "ui/NoInternetComponent.h"
#include "ui/VYXHubLookAndFeel.h"
#include "ui/WelcomeComponent.h"

#include <gtest/gtest.h>

namespace
{
    // Stands in for the main layout: its background, its look-and-feel, and
    // the pages at its size.
    class LayoutStandIn final : public juce::Component
    {
    public:
        explicit LayoutStandIn (juce::LookAndFeel& hubLookAndFeel)
        {
            setLookAndFeel (&hubLookAndFeel);
            setSize (400, 712);
        }

        ~LayoutStandIn() override { setLookAndFeel (nullptr); }

        void paint (juce::Graphics& g) override { g.fillAll (juce::Colour (0xff282828)); }

        juce::Image show (juce::Component& page)
        {
            addAndMakeVisible (page);
            page.setBounds (getLocalBounds());
            auto image = createComponentSnapshot (getLocalBounds());
            removeChildComponent (&page);
            return image;
        }
    };

    void save (const juce::Image& image, const juce::String& name)
    {
        EXPECT_TRUE (
            testing_support::writePng (image, juce::File (QUILLON_SCREENSHOT_DIR).getChildFile (name + ".png")))
            << name;
    }

    // Pixels that a light text leaves on the dark page, in an area.
    int lightPixels (const juce::Image& image, juce::Rectangle<int> area)
    {
        auto count = 0;

        for (auto y = area.getY(); y < area.getBottom(); ++y)
            for (auto x = area.getX(); x < area.getRight(); ++x)
                count += image.getPixelAt (x, y).getBrightness() > 0.6f ? 1 : 0;

        return count;
    }

    void takeScreenshots (const juce::String& language)
    {
        const testing_support::ScopedTranslations translations (language);

        testing_support::runOnMessageThread (
            [&language]
            {
                VYXHubLookAndFeel lookAndFeel;

                ui::useTypefaceForLanguage (lookAndFeel, language);

                // Fonts find their typeface through the default look-and-feel.
                juce::LookAndFeel::setDefaultLookAndFeel (&lookAndFeel);

                {
                    juce::ActionBroadcaster broadcaster;
                    LayoutStandIn layout (lookAndFeel);

                    WelcomeComponent start (&broadcaster, "VYXHubPageNameStart");
                    start.setBusyVisible (true);
                    start.setStatusText (juce::translate ("We are synchronizing with your account in VELM ID. After "
                                                          "the end of the process, you will be able to use the "
                                                          "products you have already registered!"),
                                         true);
                    const auto synchronising = layout.show (start);
                    save (synchronising, "start-synchronising-" + language);

                    start.setBusyVisible (false);
                    start.setLoginControlsVisible (true);
                    start.setStatusText (juce::translate ("No valid token found. Please try login again."), true);
                    const auto login = layout.show (start);
                    save (login, "start-login-" + language);

                    NoInternetComponent noConnection (&broadcaster, "VYXHubPageNameNoInternetConnection");
                    save (layout.show (noConnection), "no-connection-" + language);

                    // The texts were drawn: light glyphs on the login button and
                    // in the status text, pink ones in the link.
                    EXPECT_GT (lightPixels (login, { 40, 366, 320, 40 }), 100) << language << " login button";
                    EXPECT_GT (lightPixels (synchronising, { 20, 426, 360, 60 }), 200) << language << " status";
                }

                juce::LookAndFeel::setDefaultLookAndFeel (nullptr);
            });
    }
}

TEST (UiPageScreenshots, StartAndNoConnectionPagesInEnglishAndJapanese)
{
    takeScreenshots ("en");
    takeScreenshots ("ja");
}
