#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

// The hub's colours and drawing: dark backgrounds, light grey text, a red
// accent for buttons and progress, pink for links, focus and the caret, and
// light pop-up menus. Installed by the main layout on itself, so every page
// inside it draws with it.
class VYXHubLookAndFeel final : public juce::LookAndFeel_V3
{
public:
    // The clock gives the moving stripes their position, in milliseconds.
    using Clock = std::function<juce::uint32()>;

    explicit VYXHubLookAndFeel (Clock clock = &juce::Time::getMillisecondCounter);

    void drawButtonBackground (juce::Graphics&, juce::Button&, const juce::Colour& backgroundColour,
                               bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown) override;
    juce::Font getTextButtonFont (juce::TextButton&, int buttonHeight) override;

    // The picture is drawn inside the ellipse inscribed in its rectangle.
    void drawImageButton (juce::Graphics&, juce::Image*, int imageX, int imageY, int imageW, int imageH,
                          const juce::Colour& overlayColour, float imageOpacity, juce::ImageButton&) override;

    // Editable editors always show the pink rounded outline, focused or not.
    void drawTextEditorOutline (juce::Graphics&, int width, int height, juce::TextEditor&) override;

    void drawPopupMenuBackgroundWithOptions (juce::Graphics&, int width, int height,
                                             const juce::PopupMenu::Options&) override;
    void drawPopupMenuItemWithOptions (juce::Graphics&, const juce::Rectangle<int>& area, bool isHighlighted,
                                       const juce::PopupMenu::Item&, const juce::PopupMenu::Options&) override;
    void drawPopupMenuSectionHeader (juce::Graphics&, const juce::Rectangle<int>& area,
                                     const juce::String& sectionName) override;

    // Also sets the process-wide minimum horizontal scale of fitted text to
    // 1.0: from the first menu on, fitted text is never squeezed.
    juce::Font getPopupMenuFont() override;

    // Items are at least 148 pixels wide and 30 high, and wide enough for
    // their text drawn whole; separators take no height.
    void getIdealPopupMenuItemSize (const juce::String& text, bool isSeparator, int standardMenuItemHeight,
                                    int& idealWidth, int& idealHeight) override;

    // A value from 0 up to (not including) 1 draws a flat bar; any other
    // value, 1 included, draws moving stripes.
    void drawProgressBar (juce::Graphics&, juce::ProgressBar&, int width, int height, double progress,
                          const juce::String& textToShow) override;

private:
    static void drawFlatLozenge (juce::Graphics&, float x, float y, float width, float height, juce::Colour);

    const Clock clock;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (VYXHubLookAndFeel)
};
