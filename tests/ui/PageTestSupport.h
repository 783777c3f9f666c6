#pragma once

#include "tests/support/ActionRecorder.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

class UserInfoComponent;

namespace testing_support
{
    // The first child of the given type; pages keep their controls private.
    template <typename ChildType>
    ChildType* findChild (juce::Component& parent)
    {
        for (auto* child : parent.getChildren())
            if (auto* typed = dynamic_cast<ChildType*> (child))
                return typed;

        return nullptr;
    }

    // Returns once everything posted to the message thread before the call
    // has been delivered.
    void flushMessageThread();

    // Installs the translation table for a language and puts the empty one
    // back at the end of its scope, as every other test expects.
    class ScopedTranslations final
    {
    public:
        explicit ScopedTranslations (const juce::String& language);
        ~ScopedTranslations();

        JUCE_DECLARE_NON_COPYABLE (ScopedTranslations)
    };

    // A transparent ARGB image of the size, painted by paint.
    juce::Image paintImage (int width, int height, const std::function<void (juce::Graphics&)>& paint);

    // Pixels of the image that are not fully transparent.
    int countInkedPixels (const juce::Image& image, juce::Rectangle<int> area);

    bool coloursNear (juce::Colour a, juce::Colour b, int tolerance = 2);

    // Stands in for the main layout: its background and its look-and-feel,
    // with a page at its size.
    class LayoutStandIn final : public juce::Component
    {
    public:
        LayoutStandIn (juce::LookAndFeel& hubLookAndFeel, juce::Component& pageToShow);
        ~LayoutStandIn() override;

        void paint (juce::Graphics& g) override;
        void resized() override;

        juce::Image picture();

    private:
        juce::Component& page;
    };

    // The avatar menu's panel in a window on the screen; null when none shows.
    UserInfoComponent* findShownAvatarPanel();

    // A window of this process that holds the keyboard focus, as the hub's
    // window does before any of its menus opens: the toolkit dismisses a menu
    // at once while no window of the process is active, and a menu window
    // that asks for the focus before the server has mapped it does not get
    // it. Made and deleted from a test's thread.
    class ActiveWindow final
    {
    public:
        ActiveWindow();
        ~ActiveWindow();

        // False when the window never got the focus.
        bool isActive() const noexcept { return active; }

    private:
        struct Anchor;
        std::unique_ptr<Anchor> anchor;
        bool active = false;

        JUCE_DECLARE_NON_COPYABLE (ActiveWindow)
    };
}
