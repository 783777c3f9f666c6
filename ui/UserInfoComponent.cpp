#include "ui/UserInfoComponent.h"

#include "ui/JapaneseTypeface.h"
#include "ui/Utf8Text.h"

#include <cmath>

namespace
{
    // The avatar's radius: the panel's height less a 5-pixel margin all round.
    float avatarRadius (int height)
    {
        return (float) height * 0.5f - 5.0f;
    }

    constexpr int lineHeight = 14;

    // How far letters reaching furthest above and below the line (IPAPGothic's
    // Latin descends past its face's descent) need the label to be tall to
    // stay inside it: the label centres the font's height in its bounds less
    // a pixel top and bottom.
    float heightForLetters (const juce::Font& font)
    {
        juce::GlyphArrangement glyphs;
        glyphs.addLineOfText (font, "Hgjpqy", 0.0f, 0.0f);
        juce::Path ink;
        glyphs.createPath (ink);

        const auto letters = ink.getBounds();
        const auto ascent = font.getAscent();
        return juce::jmax (font.getHeight() - 2.0f * (ascent + letters.getY()),
                           2.0f * (ascent + letters.getBottom()) - font.getHeight());
    }

    // The label's font made smaller, where needed, until its text fits its width.
    void fitToWidth (juce::Label& label, const juce::Font& font)
    {
        const auto room = (float) (label.getWidth() - label.getBorderSize().getLeftAndRight());
        auto fitted = font;

        while (fitted.getHeight() > 11.0f && fitted.getStringWidthFloat (label.getText()) > room)
            fitted.setHeight (fitted.getHeight() - 0.5f);

        label.setFont (fitted);
    }
}

UserInfoComponent::UserInfoComponent (const std::string& firstLineText, const std::string& secondLineText,
                                      juce::Image pictureToShow)
    : picture (std::move (pictureToShow))
{
    for (auto [label, text] : { std::pair { &firstLine, &firstLineText }, std::pair { &secondLine, &secondLineText } })
    {
        label->setText (ui::fromUtf8 (*text), juce::dontSendNotification);
        label->setColour (juce::Label::textColourId, juce::Colour (0xff333333));
        addAndMakeVisible (*label);
    }
}

void UserInfoComponent::paint (juce::Graphics& g)
{
    const auto r = avatarRadius (getHeight());

    juce::Path circle;
    circle.addCentredArc (r + 5.0f, r + 5.0f, r, r, 0.0f, 0.0f, juce::MathConstants<float>::twoPi, true);
    g.reduceClipRegion (circle);

    if (picture.isValid())
        g.drawImage (picture, { 5.0f, 5.0f, 2.0f * r, 2.0f * r }, juce::RectanglePlacement::stretchToFit);
}

void UserInfoComponent::resized()
{
    const auto w = getWidth();
    const auto h = getHeight();
    const auto left = (int) (2.0f * avatarRadius (h) + 10.0f);

    const juce::Font font (15.0f);   // a label's own

    // The default face keeps the 14-pixel lines where its letters pass them
    // by a sliver too faint to see, under a quarter of a pixel (DejaVu Sans's
    // descenders by a seventh); Liberation Sans's, which Wine brings, by
    // almost half a pixel, so its lines are made taller. The Japanese face's
    // are kept whole to the last sliver, and its wider Latin is made smaller
    // where an address would be cut.
    const auto languageFace = ui::drawsWithLanguageFace (font);
    const auto needed = heightForLetters (font);
    const auto height = juce::jmax (lineHeight, languageFace ? (int) std::ceil (needed) : juce::roundToInt (needed));

    firstLine.setBounds (left, h / 2 - height, w - left, height);
    secondLine.setBounds (left, h / 2, w - left, height);

    if (languageFace)
        for (auto* label : { &firstLine, &secondLine })
            fitToWidth (*label, font);
}
