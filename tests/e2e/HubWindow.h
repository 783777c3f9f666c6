#pragma once

#include <juce_graphics/juce_graphics.h>

#include <functional>
#include <optional>

namespace testing_support
{
    // The hub's window on the test's X display, seen and used as a person
    // would: found by its title, photographed with ImageMagick's import, and
    // clicked and typed at with xdotool (real X input events).
    class HubWindow final
    {
    public:
        // The first viewable window whose title is exactly this; waits up to
        // timeoutMs for it.
        static std::optional<HubWindow> find (const juce::String& title, int timeoutMs = 30000);

        // What the window shows now (its 400 x 712 content); also written to
        // saveAs when that is given.
        juce::Image capture (const juce::File& saveAs = {}) const;

        // A left click at a point of the window's content.
        void click (int x, int y) const;

        // Key presses as xdotool names them ("Down", "Return"), sent to the
        // window under the pointer, where menus open.
        void pressKeys (const juce::StringArray& keys) const;

        // Clicks where a menu opens, waits until it is on the screen, then
        // picks an item with the keys. False when no menu came.
        bool chooseFromMenu (int x, int y, const juce::StringArray& keys) const;

        juce::String getId() const { return id; }

    private:
        explicit HubWindow (juce::String windowId)
            : id (std::move (windowId))
        {
        }

        juce::String id;
    };

    // Waits until the window shows what the predicate looks for; the last
    // picture is written to saveAs either way. False after timeoutMs.
    bool waitForPicture (const HubWindow& window, const std::function<bool (const juce::Image&)>& shows,
                         const juce::File& saveAs, int timeoutMs = 20000);
}
