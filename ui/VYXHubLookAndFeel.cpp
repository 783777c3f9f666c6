/*
 * Gives the hub's controls their colours and custom drawing. The constructor registers colours
 * that the drawing methods later read back through findColour. Buttons and editable editor
 * outlines share one corner rule, cornerSizeFor. Pop-up menu items, section headers and item
 * sizing all measure with getPopupMenuFont and the shared textInset, so drawn and measured widths
 * agree. The progress bar either fills a flat bar or draws stripes whose offset comes from the
 * injected clock, so a fixed clock gives a fixed picture.
 */
#include "ui/VYXHubLookAndFeel.h"

#include "ui/JapaneseTypeface.h"

#include <cmath>

namespace
{
    const juce::Colour menuBackground { 0xfff9fafc };
    const juce::Colour menuHighlight { 0x66cfcfcf };
    const juce::Colour menuItemRule { 0xffcfd0d1 };
    const juce::Colour menuText { 0xcc1b1d20 };
    const juce::Colour menuDisabledText { 0x661b1d20 };
    const juce::Colour menuSectionHeader { 0xffa0a0a0 };

    // Between a menu item's sides and its text.
    constexpr int textInset = 12;

    // Corner size of buttons and editor outlines, relative to their height.
    float cornerSizeFor (float height)
    {
        // Corners grow in proportion to height; for example, a 30-pixel height gives 30 * 14 / 60
        // = 7.
        return height * 14.0f / 60.0f;
    }
}

// The clock is kept for the look-and-feel's life and is read on each indeterminate progress-bar
// paint.
VYXHubLookAndFeel::VYXHubLookAndFeel (Clock clockToUse)
    : clock (std::move (clockToUse))
{
    // Components that set no colour of their own pick these up through findColour.
    setColour (juce::TreeView::selectedItemBackgroundColourId, juce::Colour (0x301111ee));
    setColour (juce::TextButton::buttonColourId, juce::Colour (0xffe9465d));
    setColour (juce::TextButton::buttonOnColourId, juce::Colour (0xff000000));
    setColour (juce::TextButton::textColourOnId, juce::Colour (0xffffffff));
    setColour (juce::TextButton::textColourOffId, juce::Colour (0xffffffff));
    setColour (juce::ComboBox::buttonColourId, juce::Colour (0xffe9465d));
    setColour (juce::TabbedButtonBar::tabOutlineColourId, juce::Colour (0x66000000));
    setColour (juce::TabbedComponent::outlineColourId, juce::Colour (0x66000000));
    setColour (juce::Slider::trackColourId, juce::Colour (0xbbffffff));
    setColour (juce::Slider::thumbColourId, juce::Colour (0xffddddff));
    setColour (juce::BubbleComponent::backgroundColourId, juce::Colour (0xeeeeeedd));
    // Read-only editors stroke their one-pixel rectangle in this colour; editable ones use the
    // focused outline colour instead.
    setColour (juce::TextEditor::outlineColourId, juce::Colour (0x00000000));
    setColour (juce::TextEditor::focusedOutlineColourId, juce::Colour (0xffef82af));
    setColour (juce::TextEditor::highlightColourId, juce::Colour (0xffef82af));
    setColour (juce::TextEditor::backgroundColourId, juce::Colour (0xff282828));
    setColour (juce::TextEditor::textColourId, juce::Colour (0xffc8c8c8));
    setColour (juce::CaretComponent::caretColourId, juce::Colour (0xffef82af));
    setColour (juce::ProgressBar::foregroundColourId, juce::Colour (0xffe9465d));
    setColour (juce::ScrollBar::thumbColourId, juce::Colour (0x21000000));
    setColour (juce::ScrollBar::backgroundColourId, juce::Colour (0xff282828));
    setColour (juce::ScrollBar::trackColourId, juce::Colour (0xff282828));
    setColour (juce::ListBox::backgroundColourId, juce::Colour (0xff282828));
    setColour (juce::ProgressBar::backgroundColourId, juce::Colour (0xff282828));
    setColour (juce::Label::textColourId, juce::Colour (0xffc8c8c8));
    setColour (juce::HyperlinkButton::textColourId, juce::Colour (0xffef82af));
}

void VYXHubLookAndFeel::drawButtonBackground (juce::Graphics& g, juce::Button& button,
                                              const juce::Colour& backgroundColour, bool shouldDrawButtonAsHighlighted,
                                              bool shouldDrawButtonAsDown)
{
    // Keyboard focus raises saturation (x1.3) and disabling halves alpha; an enabled, unfocused
    // button gets x0.9 saturation and x0.9 alpha.
    auto baseColour = backgroundColour.withMultipliedSaturation (button.hasKeyboardFocus (true) ? 1.3f : 0.9f)
                          .withMultipliedAlpha (button.isEnabled() ? 0.9f : 0.5f);

    // Pressed wins over hover, and shifts the colour twice as far towards its contrast.
    if (shouldDrawButtonAsDown)
        baseColour = baseColour.contrasting (0.2f);
    else if (shouldDrawButtonAsHighlighted)
        baseColour = baseColour.contrasting (0.1f);

    // Together with the 0.5 offset, the shape spans 0.5 to width - 0.5, so its antialiased edge
    // stays inside the component.
    const auto width = (float) button.getWidth() - 1.0f;
    const auto height = (float) button.getHeight() - 1.0f;

    if (width <= 0.0f || height <= 0.0f)
        return;

    const auto left = button.isConnectedOnLeft();
    const auto right = button.isConnectedOnRight();
    const auto top = button.isConnectedOnTop();
    const auto bottom = button.isConnectedOnBottom();
    const auto cornerSize = cornerSizeFor (height);

    juce::Path shape;
    // A corner is rounded only when neither side that meets there is connected; a button connected
    // on its left gets square top-left and bottom-left corners.
    shape.addRoundedRectangle (0.5f, 0.5f, width, height, cornerSize, cornerSize, ! (left || top), ! (right || top),
                               ! (left || bottom), ! (right || bottom));

    g.setColour (baseColour);
    g.fillPath (shape);
}

juce::Font VYXHubLookAndFeel::getTextButtonFont (juce::TextButton&, int buttonHeight)
{
    // Font height is 40% of the button height, capped at 20: a 30-pixel button gets 12, and a
    // 60-pixel one gets 20 rather than 24.
    return juce::Font (juce::jmin ((float) buttonHeight * 0.4f, 20.0f), juce::Font::plain);
}

void VYXHubLookAndFeel::drawImageButton (juce::Graphics& g, juce::Image* image, int imageX, int imageY, int imageW,
                                         int imageH, const juce::Colour& overlayColour, float imageOpacity,
                                         juce::ImageButton& button)
{
    if (image == nullptr)
        return;

    if (! button.isEnabled())
        imageOpacity *= 0.3f;

    // stretchToFit maps the whole image onto the target rectangle without keeping its aspect
    // ratio.
    const auto transform = juce::RectanglePlacement (juce::RectanglePlacement::stretchToFit)
                               .getTransformToFit (image->getBounds().toFloat(),
                                                   juce::Rectangle<int> (imageX, imageY, imageW, imageH).toFloat());

    juce::Path ellipse;
    // A full 0 to 2π arc with half-width and half-height radii is the inscribed ellipse; integer
    // halves mean a 31-wide image gets radius 15 centred at imageX + 15.
    ellipse.addCentredArc ((float) (imageX + imageW / 2), (float) (imageY + imageH / 2), (float) (imageW / 2),
                           (float) (imageH / 2), 0.0f, 0.0f, juce::MathConstants<float>::twoPi, true);

    // The clip must not outlive the picture: the button draws nothing after
    // it today, but a clip left behind would swallow anything it added.
    const juce::Graphics::ScopedSaveState state (g);

    // A translucent overlay takes both branches: the picture is drawn, then the overlay colour is
    // painted through the image's alpha. An opaque overlay skips the picture itself.
    if (! overlayColour.isOpaque())
    {
        // The opacity applies to the image draw that follows, already reduced to 30% for disabled
        // buttons.
        g.setOpacity (imageOpacity);
        g.reduceClipRegion (ellipse);

        if (image->isValid() && ! g.isClipEmpty())
            g.drawImageTransformed (*image, transform, false);
    }

    if (! overlayColour.isTransparent())
    {
        g.setColour (overlayColour);
        g.reduceClipRegion (ellipse);
        // Passing true fills the image's alpha shape with the current colour rather than drawing
        // its pixels.
        g.drawImageTransformed (*image, transform, true);
    }
}

void VYXHubLookAndFeel::drawTextEditorOutline (juce::Graphics& g, int width, int height, juce::TextEditor& editor)
{
    // Disabled editors get no outline at all.
    if (! editor.isEnabled())
        return;

    if (editor.isReadOnly())
    {
        g.setColour (editor.findColour (juce::TextEditor::outlineColourId));
        g.drawRect (0, 0, width, height, 1);
        return;
    }

    g.setColour (editor.findColour (juce::TextEditor::focusedOutlineColourId));

    // Inset 2 pixels, the 2-wide stroke spans pixels 1 to width - 1. A 100x30 editor gets a 96x26
    // rectangle with corner 26 * 14 / 60, about 6.07.
    const auto innerWidth = (float) (width - 4);
    const auto innerHeight = (float) (height - 4);

    if (innerWidth <= 0.0f || innerHeight <= 0.0f)
        return;

    juce::Path outline;
    outline.addRoundedRectangle (2.0f, 2.0f, innerWidth, innerHeight, cornerSizeFor (innerHeight));
    g.strokePath (outline, juce::PathStrokeType (2.0f, juce::PathStrokeType::mitered, juce::PathStrokeType::butt));
}

void VYXHubLookAndFeel::drawPopupMenuBackgroundWithOptions (juce::Graphics& g, int width, int height,
                                                            const juce::PopupMenu::Options&)
{
    g.setColour (menuBackground);
    g.fillRoundedRectangle (0.0f, 0.0f, (float) width, (float) height, 4.0f);
}

void VYXHubLookAndFeel::drawPopupMenuItemWithOptions (juce::Graphics& g, const juce::Rectangle<int>& area,
                                                      bool isHighlighted, const juce::PopupMenu::Item& item,
                                                      const juce::PopupMenu::Options&)
{
    // Separators draw nothing here; getIdealPopupMenuItemSize gives them zero height.
    if (item.isSeparator)
        return;

    const auto x = area.getX();
    const auto y = area.getY();
    const auto w = area.getWidth();
    const auto h = area.getHeight();

    if (isHighlighted)
    {
        g.setColour (menuHighlight);
        g.fillRect (area);
    }

    g.setColour (menuItemRule);
    // Every other item gets a one-pixel rule along its bottom edge, so stacked items appear
    // divided.
    g.drawLine ((float) x, (float) (y + h), (float) (x + w), (float) (y + h), 1.0f);

    const auto textColour = item.isEnabled ? menuText : menuDisabledText;
    g.setColour (textColour);
    g.setFont (getPopupMenuFont());
    // Text sits textInset in from each side; jmax keeps the width non-negative for narrow items,
    // and true adds an ellipsis when the text is too long.
    g.drawText (item.text,
                juce::Rectangle<int> (x + textInset, y, juce::jmax (0, w - 2 * textInset), juce::jmax (0, h)),
                juce::Justification::centredLeft, true);

    // The submenu chevron is 8 pixels wide and 16 tall, with its tip 10 pixels from the right
    // edge.
    if (item.subMenu != nullptr)
    {
        const auto centre = (float) (y + h / 2);
        const auto tip = (float) (x + w - 10);
        const auto tail = (float) (x + w - 18);

        juce::Path chevron;
        chevron.startNewSubPath (tail, centre - 8.0f);
        chevron.lineTo (tip, centre);
        chevron.lineTo (tail, centre + 8.0f);
        g.strokePath (chevron, juce::PathStrokeType (1.0f));
    }
}

void VYXHubLookAndFeel::drawPopupMenuSectionHeader (juce::Graphics& g, const juce::Rectangle<int>& area,
                                                    const juce::String& sectionName)
{
    const auto font = getPopupMenuFont();
    g.setFont (ui::boldFont (font));
    g.setColour (menuSectionHeader);
    // The header is bottom-aligned in the upper 80% of the area, so it sits just above the lower
    // fifth, 12 pixels in and on one line.
    g.drawFittedText (sectionName, area.getX() + 12, area.getY(), area.getWidth() - 16,
                      (int) ((float) area.getHeight() * 0.8f), juce::Justification::bottomLeft, 1);
}

juce::Font VYXHubLookAndFeel::getPopupMenuFont()
{
    juce::Font::setDefaultMinimumHorizontalScaleFactor (1.0f);

    juce::Font font (13.5f, juce::Font::plain);
    // Asks the default typeface for its "Medium" style at 13.5 pixels.
    font.setTypefaceStyle ("Medium");
    return font.withExtraKerningFactor (0.01f);
}

void VYXHubLookAndFeel::getIdealPopupMenuItemSize (const juce::String& text, bool isSeparator, int, int& idealWidth,
                                                   int& idealHeight)
{
    constexpr int minimumWidth = 148;
    idealWidth = minimumWidth;

    if (isSeparator)
    {
        idealHeight = 0;
        return;
    }

    // The height is a fixed 30, whatever the standard item height passed in.
    idealHeight = 30;
    const auto font = getPopupMenuFont();
    // The text is measured twice and the larger need wins. Suppose the border were 2: text
    // measuring 144 at 15 pixels and 130 at the menu font gives drawnWidth 130 + 2 * 10 = 150, so
    // the item is 150 wide.
    const auto textWidth = font.withHeight (15.0f).getStringWidthFloat (text);

    // The larger height does not make up for the item's insets in every
    // face: IPAPGothic's wide Latin lost the end of "Download all updates".
    // The item is drawn 12 pixels in from each side, and the toolkit widens
    // it by the menu's border on each side.
    const auto drawnWidth = font.getStringWidthFloat (text) + 2.0f * (float) (textInset - getPopupMenuBorderSize());

    idealWidth = juce::jmax (minimumWidth, (int) std::ceil (textWidth), (int) std::ceil (drawnWidth));
}

void VYXHubLookAndFeel::drawProgressBar (juce::Graphics& g, juce::ProgressBar& progressBar, int width, int height,
                                         double progress, const juce::String& textToShow)
{
    const auto background = progressBar.findColour (juce::ProgressBar::backgroundColourId);
    const auto foreground = progressBar.findColour (juce::ProgressBar::foregroundColourId);

    g.fillAll (background);

    // Only the half-open range 0 to 1 counts as a known fraction; negative values, 1 and above all
    // take the stripe branch.
    if (progress >= 0.0 && progress < 1.0)
    {
        const auto track = (double) width - 2.0;
        // The fill is clamped to the track inside a 1-pixel margin; a width of 202 at progress
        // 0.25 gives 50 pixels starting at x = 1.
        drawFlatLozenge (g, 1.0f, 1.0f, (float) juce::jmin (juce::jmax (progress * track, 0.0), track),
                         (float) (height - 2), foreground);
    }
    else
    {
        // Stripes repeat every twice the bar's height.
        const auto stripeWidth = height * 2;

        if (width > 0 && height > 0 && stripeWidth > 0)
        {
            // The stripes move one pixel every 15 ms and wrap each period: at height 8 the period
            // is 16, so a clock of 300 gives 20 % 16 = 4 and the first stripe starts at x = -4.
            const auto position = (int) (clock() / 15) % stripeWidth;
            const auto s = (float) stripeWidth;

            juce::Path stripes;

            // Each stripe is a slanted parallelogram half a period wide; starting left of 0 and
            // running past width + period covers both ends.
            for (auto x = (float) -position; x < (float) (width + stripeWidth); x += s)
                stripes.addQuadrilateral (x, 0.0f, x + s * 0.5f, 0.0f, x, (float) height, x - s * 0.5f, (float) height);

            // The stripes are filled with this lozenge image at 0.85 opacity, so they show only
            // where the flat bar would be and leave the 1-pixel margin as background.
            juce::Image fill (juce::Image::ARGB, width, height, true);

            {
                juce::Graphics fillGraphics (fill);
                drawFlatLozenge (fillGraphics, 1.0f, 1.0f, (float) (width - 2), (float) (height - 2), foreground);
            }

            g.setTiledImageFill (fill, 0, 0, 0.85f);
            g.fillPath (stripes);
        }
    }

    if (textToShow.isNotEmpty())
    {
        // The text colour is chosen to contrast with both the background and the bar.
        g.setColour (juce::Colour::contrasting (background, foreground));
        g.setFont ((float) height * 0.6f);
        g.drawText (textToShow, 0, 0, width, height, juce::Justification::centred, false);
    }
}

void VYXHubLookAndFeel::drawFlatLozenge (juce::Graphics& g, float x, float y, float width, float height,
                                         juce::Colour colour)
{
    // Near-empty fills are skipped: progress 0 gives width 0 and draws nothing.
    if (width <= 0.5f || height <= 0.5f)
        return;

    g.setColour (colour);
    g.fillRect (juce::Rectangle<float> (x, y, width, height));
}
