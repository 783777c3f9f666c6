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

    // The height a label needs so that letters reaching furthest above and
    // below the line (IPAPGothic's Latin descends past its face's descent)
    // stay inside it: the label centres the font's height in its bounds less
    // a pixel top and bottom.
    int heightForLetters (const juce::Font& font)
    {
        juce::GlyphArrangement glyphs;
        glyphs.addLineOfText (font, "Hgjpqy", 0.0f, 0.0f);
        juce::Path ink;
        glyphs.createPath (ink);

        const auto letters = ink.getBounds();
        const auto ascent = font.getAscent();
        const auto needed = juce::jmax (font.getHeight() - 2.0f * (ascent + letters.getY()),
                                        2.0f * (ascent + letters.getBottom()) - font.getHeight());
        return juce::jmax (lineHeight, (int) std::ceil (needed));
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

    // The lines' geometry is made for the toolkit's default face; with the
    // Japanese one they are made as tall as its letters, and its wider Latin
    // is made smaller where an address would be cut.
    if (! ui::drawsWithLanguageFace (font))
    {
        firstLine.setBounds (left, h / 2 - lineHeight, w - left, lineHeight);
        secondLine.setBounds (left, h / 2, w - left, lineHeight);
        return;
    }

    const auto height = heightForLetters (font);
    firstLine.setBounds (left, h / 2 - height, w - left, height);
    secondLine.setBounds (left, h / 2, w - left, height);

    for (auto* label : { &firstLine, &secondLine })
        fitToWidth (*label, font);
}
