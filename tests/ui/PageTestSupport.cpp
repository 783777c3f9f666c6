#include "tests/ui/PageTestSupport.h"

#include "tests/support/TestSupport.h"
#include "ui/Translations.h"
#include "ui/UserInfoComponent.h"

#include <cstdlib>

namespace testing_support
{
    void flushMessageThread()
    {
        // An empty job waited for on the message thread: it can only run after the jobs posted
        // ahead of it.
        runOnMessageThread ([] {});
    }

    ScopedTranslations::ScopedTranslations (const juce::String& language)
    {
        ui::installTranslationsFor (language);
    }

    ScopedTranslations::~ScopedTranslations()
    {
        // Restores the "en" table, not an empty one, whatever language the scope installed.
        ui::installTranslationsFor ("en");
    }

    juce::Image paintImage (int width, int height, const std::function<void (juce::Graphics&)>& paint)
    {
        // Cleared to transparent, so countInkedPixels afterwards counts only what paint drew.
        juce::Image image (juce::Image::ARGB, width, height, true, juce::SoftwareImageType());

        {
            // The Graphics is scoped so it is gone before the image is returned and every drawing
            // has reached it.
            juce::Graphics g (image);
            paint (g);
        }

        return image;
    }

    int countInkedPixels (const juce::Image& image, juce::Rectangle<int> area)
    {
        auto count = 0;

        // Counts pixels whose alpha is not zero; a pixel drawn at alpha 1 counts as fully as an
        // opaque one. An empty area gives 0.
        for (auto y = area.getY(); y < area.getBottom(); ++y)
            for (auto x = area.getX(); x < area.getRight(); ++x)
                count += image.getPixelAt (x, y).getAlpha() != 0 ? 1 : 0;

        return count;
    }

    bool coloursNear (juce::Colour a, juce::Colour b, int tolerance)
    {
        // Each of the four channels, alpha included, must differ by at most tolerance: with the
        // default 2, 0xff303239 and 0xff32323a match (red differs by 2, blue by 1), while a red
        // difference of 3 fails.
        return std::abs (a.getAlpha() - b.getAlpha()) <= tolerance && std::abs (a.getRed() - b.getRed()) <= tolerance
               && std::abs (a.getGreen() - b.getGreen()) <= tolerance
               && std::abs (a.getBlue() - b.getBlue()) <= tolerance;
    }

    LayoutStandIn::LayoutStandIn (juce::LookAndFeel& hubLookAndFeel, juce::Component& pageToShow)
        : page (pageToShow)
    {
        setLookAndFeel (&hubLookAndFeel);
        // Added before setSize, so the resize that setSize causes already gives the page the full
        // 400 by 712 bounds.
        addAndMakeVisible (page);
        setSize (400, 712);
    }

    LayoutStandIn::~LayoutStandIn()
    {
        // The page belongs to the caller; it is only unparented here, and before the look-and-feel
        // is released.
        removeChildComponent (&page);
        setLookAndFeel (nullptr);
    }

    void LayoutStandIn::paint (juce::Graphics& g) { g.fillAll (juce::Colour (0xff282828)); }
    void LayoutStandIn::resized() { page.setBounds (getLocalBounds()); }
    juce::Image LayoutStandIn::picture() { return createComponentSnapshot (getLocalBounds()); }

    static UserInfoComponent* findAvatarPanel (juce::Component& component)
    {
        // Depth first, the component itself before its children; the first panel found ends the
        // search.
        if (auto* panel = dynamic_cast<UserInfoComponent*> (&component))
            return panel;

        for (auto* child : component.getChildren())
            if (auto* panel = findAvatarPanel (*child))
                return panel;

        return nullptr;
    }

    UserInfoComponent* findShownAvatarPanel()
    {
        auto& desktop = juce::Desktop::getInstance();

        // Only top-level windows on the desktop are searched, and a panel counts only while
        // isShowing is true.
        for (int i = 0; i < desktop.getNumComponents(); ++i)
            if (auto* panel = findAvatarPanel (*desktop.getComponent (i)); panel != nullptr && panel->isShowing())
                return panel;

        return nullptr;
    }

    struct ActiveWindow::Anchor final : public juce::Component
    {
        void paint (juce::Graphics& g) override
        {
            g.fillAll (juce::Colours::black);
            painted = true;
        }

        // Atomic because paint sets it on the message thread while the constructor polls it from
        // the test's thread.
        std::atomic<bool> painted { false };
    };

    ActiveWindow::ActiveWindow()
    {
        runOnMessageThread (
            [this]
            {
                anchor = std::make_unique<Anchor>();
                anchor->setBounds (0, 0, 40, 40);
                // Style flags 0: a bare window with no title bar of its own.
                anchor->addToDesktop (0);
                anchor->setVisible (true);
            });

        // Painted means exposed, so mapped: asking for the focus then succeeds.
        if (! waitUntil ([this] { return anchor->painted.load(); }))
            return;

        runOnMessageThread (
            [this]
            {
                anchor->toFront (true);
                // active stays false if the anchor was never painted, since the constructor
                // returns before this step.
                active = juce::Process::isForegroundProcess();
            });
    }

    ActiveWindow::~ActiveWindow()
    {
        // Deleted on the message thread, where it was made and put on the desktop.
        runOnMessageThread ([this] { anchor.reset(); });
    }
}
