/*
 * Checks the look-and-feel's painting by drawing into images and testing pixels, alpha values and
 * counts of inked pixels. Most tests run on the message thread. Progress bars go through
 * paintProgress, which attaches the look-and-feel to a bar only while painting. The stripe test
 * gives the look-and-feel a clock it controls, so movement depends on fixed times, not real time.
 * The menu tests measure items, draw them, and check that measuring a menu changes the
 * process-wide minimum horizontal scale factor for fitted text.
 */
#include "tests/support/TestSupport.h"
#include "tests/ui/PageTestSupport.h"
#include "ui/VYXHubLookAndFeel.h"

#include <gtest/gtest.h>

using testing_support::coloursNear;
using testing_support::countInkedPixels;
using testing_support::paintImage;
using testing_support::runOnMessageThread;

namespace
{
    const juce::Colour barBackground { 0xff282828 };
    const juce::Colour accent { 0xffe9465d };
    const juce::Colour pink { 0xffef82af };

    juce::String describe (juce::Colour colour)
    {
        return colour.toDisplayString (true);
    }

    // The bar needs a double that outlives it, but drawProgressBar is handed progress directly.
    // The look-and-feel is detached again before the bar goes out of scope.
    juce::Image paintProgress (VYXHubLookAndFeel& lookAndFeel, int width, int height, double progress)
    {
        double value = progress;
        juce::ProgressBar bar (value);
        bar.setLookAndFeel (&lookAndFeel);
        auto image =
            paintImage (width, height,
                        [&] (juce::Graphics& g) { lookAndFeel.drawProgressBar (g, bar, width, height, progress, {}); });
        bar.setLookAndFeel (nullptr);
        return image;
    }

    // Builds a popup-menu item with the given text, enabled by default, for the drawing tests.
    juce::PopupMenu::Item menuItem (const juce::String& text, bool enabled = true)
    {
        juce::PopupMenu::Item item (text);
        item.isEnabled = enabled;
        return item;
    }
}

// The bar is 102 pixels wide with a 1-pixel margin, leaving 100 pixels for the fill.
TEST (UiLookAndFeel, ProgressBelowOneIsAFlatBarInsideAOnePixelMargin)
{
    runOnMessageThread (
        []
        {
            VYXHubLookAndFeel lookAndFeel;

            const auto empty = paintProgress (lookAndFeel, 102, 10, 0.0);

            for (int y = 0; y < 10; ++y)
                for (int x = 0; x < 102; ++x)
                    ASSERT_EQ (empty.getPixelAt (x, y), barBackground) << x << ", " << y;

            const auto half = paintProgress (lookAndFeel, 102, 10, 0.5);

            for (int x = 0; x < 102; ++x)
            {
                // At 0.5, half of the 100 inner pixels are filled: x 1 to 50 take the accent and x
                // 51 to 101 show the background. The margin column x = 0 stays background too.
                const auto expected = x >= 1 && x <= 50 ? accent : barBackground;
                EXPECT_EQ (half.getPixelAt (x, 5), expected) << "x = " << x;
            }

            EXPECT_EQ (half.getPixelAt (25, 0), barBackground);
            EXPECT_EQ (half.getPixelAt (25, 1), accent);
            EXPECT_EQ (half.getPixelAt (25, 8), accent);
            EXPECT_EQ (half.getPixelAt (25, 9), barBackground);
        });
}

// At 1 and above, or below 0, the bar shows stripes instead of a fill.
TEST (UiLookAndFeel, ProgressOfOneAndAboveOrNegativeShowsStripes)
{
    runOnMessageThread (
        []
        {
            VYXHubLookAndFeel lookAndFeel;
            // The foreground at 85 % over the background.
            const auto stripe = barBackground.interpolatedWith (accent, 0.85f);

            for (const auto progress : { 1.0, 1.1, -1.0, 2.0 })
            {
                SCOPED_TRACE (progress);
                const auto image = paintProgress (lookAndFeel, 102, 10, progress);

                auto stripePixels = 0, backgroundPixels = 0, fullPixels = 0;

                // Only the inner pixels of the middle row are counted. Both stripe and background
                // must appear more than 20 times, and no pixel may be the plain accent of a
                // determinate fill.
                for (int x = 1; x < 101; ++x)
                {
                    const auto pixel = image.getPixelAt (x, 5);
                    stripePixels += coloursNear (pixel, stripe) ? 1 : 0;
                    backgroundPixels += pixel == barBackground ? 1 : 0;
                    fullPixels += pixel == accent ? 1 : 0;
                }

                EXPECT_GT (stripePixels, 20);
                EXPECT_GT (backgroundPixels, 20);
                EXPECT_EQ (fullPixels, 0);

                // The one-pixel margin stays free of stripes.
                for (int x = 0; x < 102; ++x)
                {
                    EXPECT_EQ (image.getPixelAt (x, 0), barBackground) << "x = " << x;
                    EXPECT_EQ (image.getPixelAt (x, 9), barBackground) << "x = " << x;
                }
            }
        });
}

TEST (UiLookAndFeel, StripesMoveAsTimePasses)
{
    // The stripes move one pixel per 15 ms step and, 10 pixels high, repeat
    // every 20 steps: the times are fixed, so a slow machine cannot land on
    // the same picture.
    const struct
    {
        juce::uint32 milliseconds;
        bool moved;
    } cases[] = {
        { 14, false }, { 15, true }, { 5 * 15, true }, { 19 * 15, true }, { 20 * 15, false }, { 21 * 15, true },
    };

    // The start is a multiple of the 15 ms step, so +14 ms stays in the same step and +15 ms moves
    // into the next one.
    const juce::uint32 start = 1000 * 15;

    runOnMessageThread (
        [&]
        {
            auto now = start;
            // The look-and-feel reads its time from this lambda, so changing now moves the stripes
            // without any waiting.
            VYXHubLookAndFeel lookAndFeel ([&now] { return now; });
            // The reference picture is indeterminate (-1). Each case is compared with it along the
            // middle row only.
            const auto first = paintProgress (lookAndFeel, 102, 10, -1.0);

            for (const auto& c : cases)
            {
                now = start + c.milliseconds;
                const auto later = paintProgress (lookAndFeel, 102, 10, -1.0);
                auto differences = 0;

                for (int x = 0; x < 102; ++x)
                    differences += first.getPixelAt (x, 5) != later.getPixelAt (x, 5) ? 1 : 0;

                EXPECT_EQ (differences > 0, c.moved) << c.milliseconds << " ms later";
            }
        });
}

TEST (UiLookAndFeel, ButtonBackgroundAlphaCornersAndTinySizes)
{
    runOnMessageThread (
        []
        {
            VYXHubLookAndFeel lookAndFeel;
            juce::TextButton button;

            const auto paintButton = [&] (int width, int height)
            {
                button.setSize (width, height);
                return paintImage (width, height,
                                   [&] (juce::Graphics& g)
                                   { lookAndFeel.drawButtonBackground (g, button, accent, false, false); });
            };

            const auto enabled = paintButton (100, 60);
            // The enabled fill uses 90 % alpha; the disabled fill below uses 50 %. Both allow 1
            // step of rounding.
            EXPECT_NEAR (enabled.getPixelAt (50, 30).getAlpha(), 0.9 * 255, 1.0);
            // Rounded corners: nothing at the very corner, full colour near it.
            EXPECT_EQ (enabled.getPixelAt (0, 0).getAlpha(), 0);
            EXPECT_EQ (enabled.getPixelAt (99, 59).getAlpha(), 0);

            // Connected edges square off the corners they touch, so only the bottom-right corner
            // stays rounded.
            button.setConnectedEdges (juce::Button::ConnectedOnLeft | juce::Button::ConnectedOnTop);
            const auto connected = paintButton (100, 60);
            EXPECT_GT (connected.getPixelAt (1, 1).getAlpha(), 200) << "square top-left corner";
            EXPECT_GT (connected.getPixelAt (1, 58).getAlpha(), 200) << "square bottom-left corner";
            EXPECT_GT (connected.getPixelAt (98, 1).getAlpha(), 200) << "square top-right corner";
            EXPECT_EQ (connected.getPixelAt (99, 59).getAlpha(), 0) << "bottom-right stays round";
            button.setConnectedEdges (0);

            button.setEnabled (false);
            const auto disabled = paintButton (100, 60);
            EXPECT_NEAR (disabled.getPixelAt (50, 30).getAlpha(), 0.5 * 255, 1.0);
            button.setEnabled (true);

            // With a side of one pixel, nothing is drawn at all.
            for (const auto size : { juce::Point<int> (1, 60), juce::Point<int> (100, 1), juce::Point<int> (1, 1) })
            {
                const auto image = paintButton (size.x, size.y);
                EXPECT_EQ (countInkedPixels (image, image.getBounds()), 0) << size.toString();
            }
        });
}

// Pure font arithmetic, so no message thread is needed. The height grows with the button's height
// and stops at 20: 30 gives 12, while 60 and 100 both give 20.
TEST (UiLookAndFeel, TextButtonFontGrowsWithTheButtonUpTo20)
{
    VYXHubLookAndFeel lookAndFeel;
    juce::TextButton button;

    EXPECT_FLOAT_EQ (lookAndFeel.getTextButtonFont (button, 30).getHeight(), 12.0f);
    EXPECT_FLOAT_EQ (lookAndFeel.getTextButtonFont (button, 60).getHeight(), 20.0f);
    EXPECT_FLOAT_EQ (lookAndFeel.getTextButtonFont (button, 100).getHeight(), 20.0f);
}

TEST (UiLookAndFeel, EditableEditorsShowThePinkOutlineReadOnlyOnesTheirOutlineColour)
{
    runOnMessageThread (
        []
        {
            VYXHubLookAndFeel lookAndFeel;
            juce::TextEditor editor;
            editor.setLookAndFeel (&lookAndFeel);

            const auto paintOutline = [&] (int width, int height)
            {
                editor.setSize (width, height);
                return paintImage (width, height,
                                   [&] (juce::Graphics& g)
                                   { lookAndFeel.drawTextEditorOutline (g, width, height, editor); });
            };

            // Editable and without keyboard focus: a 2-pixel stroke centred on x = 2.
            const auto editable = paintOutline (100, 40);
            EXPECT_TRUE (coloursNear (editable.getPixelAt (1, 20), pink)) << describe (editable.getPixelAt (1, 20));
            EXPECT_TRUE (coloursNear (editable.getPixelAt (2, 20), pink)) << describe (editable.getPixelAt (2, 20));
            EXPECT_EQ (editable.getPixelAt (0, 20).getAlpha(), 0);
            EXPECT_EQ (editable.getPixelAt (50, 20).getAlpha(), 0);
            EXPECT_EQ (editable.getPixelAt (0, 0).getAlpha(), 0) << "rounded corner";

            // At 4 pixels wide or high the outline is skipped; at 5 pixels wide it is drawn.
            for (const auto size : { juce::Point<int> (4, 40), juce::Point<int> (100, 4) })
            {
                const auto tiny = paintOutline (size.x, size.y);
                EXPECT_EQ (countInkedPixels (tiny, tiny.getBounds()), 0) << size.toString();
            }

            EXPECT_GT (countInkedPixels (paintOutline (5, 40), { 0, 0, 5, 40 }), 0);

            // A read-only editor draws no outline until an outline colour is set on it.
            editor.setReadOnly (true);
            const auto readOnly = paintOutline (100, 40);
            EXPECT_EQ (countInkedPixels (readOnly, readOnly.getBounds()), 0);

            // With the colour set, the read-only outline is a 1-pixel line along the very edge, so
            // x = 0 and y = 0 carry it and x = 1 does not.
            const juce::Colour red (0xffff0000);
            editor.setColour (juce::TextEditor::outlineColourId, red);
            const auto coloured = paintOutline (100, 40);
            EXPECT_EQ (coloured.getPixelAt (0, 20), red);
            EXPECT_EQ (coloured.getPixelAt (50, 0), red);
            EXPECT_EQ (coloured.getPixelAt (1, 20).getAlpha(), 0) << "one pixel thick";

            // Read-only is turned back off, so the empty result below comes from the disabled
            // state alone.
            editor.setReadOnly (false);
            editor.setEnabled (false);
            const auto disabled = paintOutline (100, 40);
            EXPECT_EQ (countInkedPixels (disabled, disabled.getBounds()), 0);

            editor.setLookAndFeel (nullptr);
        });
}

TEST (UiLookAndFeel, MenuItemSizes)
{
    runOnMessageThread (
        []
        {
            VYXHubLookAndFeel lookAndFeel;
            int width = -1, height = -1;

            lookAndFeel.getIdealPopupMenuItemSize ({}, true, 25, width, height);
            // An empty separator item is asked for first and must get zero height.
            EXPECT_EQ (height, 0) << "separators take no height";

            lookAndFeel.getIdealPopupMenuItemSize ("Uninstall", false, 25, width, height);
            // A short text gets the minimum item size of 148 by 30.
            EXPECT_EQ (width, 148);
            EXPECT_EQ (height, 30);

            const juce::String longText ("Download all updates of every plug-in owned by this account now");
            lookAndFeel.getIdealPopupMenuItemSize (longText, false, 25, width, height);
            // A longer text widens the item to its measured width at height 15, rounded up. The
            // height stays 30.
            const auto measured = lookAndFeel.getPopupMenuFont().withHeight (15.0f).getStringWidthFloat (longText);
            EXPECT_GT (measured, 148.0f);
            EXPECT_EQ (width, (int) std::ceil (measured));
            EXPECT_EQ (height, 30);

            // The item the toolkit makes of that size, its menu's border on
            // each side, holds its text in the font it is drawn in, within
            // the 12-pixel insets: not cut with "…".
            for (const auto* text : { "Uninstall", "Download all updates", "Download all updates of every plug-in",
                                      "Download all updates now", "所有している製品" })
            {
                const auto itemText = juce::String (juce::CharPointer_UTF8 (text));
                lookAndFeel.getIdealPopupMenuItemSize (itemText, false, 25, width, height);
                // The room for text is the item width plus the menu border on each side, minus the
                // two 12-pixel insets. For example, with width 148 and border b, that is 124 + 2b
                // pixels.
                const auto room = width + 2 * lookAndFeel.getPopupMenuBorderSize() - 24;
                // The width is measured in the menu font itself, the font the item is drawn in,
                // not the 15-pixel measuring height.
                EXPECT_LE (lookAndFeel.getPopupMenuFont().getStringWidthFloat (itemText), (float) room) << text;
            }
        });
}

TEST (UiLookAndFeel, MenuItemsDrawing)
{
    runOnMessageThread (
        []
        {
            VYXHubLookAndFeel lookAndFeel;
            const juce::PopupMenu::Options options;
            // Every item is drawn into a 148 by 30 area, the minimum item size from the sizing
            // test.
            const juce::Rectangle<int> area (0, 0, 148, 30);

            const auto paintItem = [&] (const juce::PopupMenu::Item& item, bool highlighted)
            {
                return paintImage (148, 31,
                                   [&] (juce::Graphics& g)
                                   { lookAndFeel.drawPopupMenuItemWithOptions (g, area, highlighted, item, options); });
            };

            juce::PopupMenu::Item separator;
            separator.isSeparator = true;
            const auto separatorImage = paintItem (separator, true);
            // A separator draws nothing, even when highlighted.
            EXPECT_EQ (countInkedPixels (separatorImage, separatorImage.getBounds()), 0);

            // Text colour: the strongest pixel of the glyphs has the text's alpha.
            for (const auto enabled : { true, false })
            {
                const auto image = paintItem (menuItem ("Uninstall", enabled), false);
                const juce::Rectangle<int> textArea (0, 0, 148, 28);
                auto strongest = juce::Colour();

                for (int y = textArea.getY(); y < textArea.getBottom(); ++y)
                    for (int x = textArea.getX(); x < textArea.getRight(); ++x)
                        if (image.getPixelAt (x, y).getAlpha() > strongest.getAlpha())
                            strongest = image.getPixelAt (x, y);

                // The glyphs' strongest pixel is compared with the expected text colour, allowing
                // a tolerance of 3.
                EXPECT_TRUE (coloursNear (strongest, juce::Colour (enabled ? 0xcc1b1d20 : 0x661b1d20), 3))
                    << (enabled ? "enabled " : "disabled ") << describe (strongest);
                EXPECT_EQ (countInkedPixels (image, { 0, 0, 12, 28 }), 0) << "12-pixel inset on the left";
            }

            const auto highlighted = paintItem (menuItem ("Uninstall"), true);
            EXPECT_TRUE (coloursNear (highlighted.getPixelAt (2, 2), juce::Colour (0x66cfcfcf)))
                << describe (highlighted.getPixelAt (2, 2));

            // Too long for the item: cut inside the inset with an ellipsis.
            const auto longItem =
                paintItem (menuItem ("Download all updates of every plug-in owned by this account now"), false);
            // The cut text reaches into x 100 to 135, but the last 12 pixels, x 136 to 147, stay
            // empty.
            EXPECT_GT (countInkedPixels (longItem, { 100, 0, 36, 28 }), 0);
            EXPECT_EQ (countInkedPixels (longItem, { 136, 0, 12, 28 }), 0);

            // Only items with a sub-menu draw the chevron in the right-hand inset.
            auto parent = menuItem ("More");
            const auto plain = paintItem (parent, false);
            parent.subMenu = std::make_unique<juce::PopupMenu>();
            parent.subMenu->addItem (1, "Inner");
            const auto withSubMenu = paintItem (parent, false);
            // The right-hand 28 pixels stay empty without a sub-menu. With one, more than 10
            // pixels there are inked.
            EXPECT_EQ (countInkedPixels (plain, { 120, 0, 28, 28 }), 0);
            EXPECT_GT (countInkedPixels (withSubMenu, { 120, 0, 28, 28 }), 10);

            const auto background = paintImage (
                148, 100,
                [&] (juce::Graphics& g) { lookAndFeel.drawPopupMenuBackgroundWithOptions (g, 148, 100, options); });
            EXPECT_EQ (background.getPixelAt (74, 50), juce::Colour (0xfff9fafc));
            // The corner of the menu background is mostly transparent because of its rounded
            // corner.
            EXPECT_LT (background.getPixelAt (0, 0).getAlpha(), 128) << "rounded corner";
        });
}

TEST (UiLookAndFeel, FittedTextIsNoLongerSqueezedOnceAMenuWasMeasured)
{
    runOnMessageThread (
        []
        {
            // The factor is process-wide, so it is saved here and restored at the end. That keeps
            // other tests from seeing this test's setting.
            const auto previous = juce::Font::getDefaultMinimumHorizontalScaleFactor();
            // What the toolkit starts with, as in a program that has shown no menu yet.
            juce::Font::setDefaultMinimumHorizontalScaleFactor (0.7f);

            const juce::Font font (20.0f);
            const juce::String text ("Synchronising");
            // 85 % of the natural width lies above the 0.7 factor, so squeezing can fit the whole
            // word. At a factor of 1.0 it cannot, and the text must be cut.
            const auto narrow = font.getStringWidthFloat (text) * 0.85f;

            const auto lastCharacterOfFittedText = [&]
            {
                juce::GlyphArrangement glyphs;
                glyphs.addFittedText (font, text, 0.0f, 0.0f, narrow, 30.0f, juce::Justification::centredLeft, 1);
                // Returns 0 when no glyphs were laid out, so the checks fail instead of reading a
                // glyph at index -1.
                return glyphs.getNumGlyphs() > 0 ? glyphs.getGlyph (glyphs.getNumGlyphs() - 1).getCharacter() : 0;
            };

            EXPECT_EQ (lastCharacterOfFittedText(), 'g') << "squeezed to fit whole";

            VYXHubLookAndFeel lookAndFeel;
            int width = 0, height = 0;
            // Measuring any menu item is enough to set the factor to 1.0.
            lookAndFeel.getIdealPopupMenuItemSize ("Refresh", false, 25, width, height);

            EXPECT_EQ (juce::Font::getDefaultMinimumHorizontalScaleFactor(), 1.0f);
            EXPECT_EQ (lastCharacterOfFittedText(), '.') << "cut with an ellipsis";

            juce::Font::setDefaultMinimumHorizontalScaleFactor (previous);
        });
}
