#include "ui/UserInfoComponent.h"

#include "ui/Utf8Text.h"

namespace
{
    // The avatar's radius: the panel's height less a 5-pixel margin all round.
    float avatarRadius (int height)
    {
        return (float) height * 0.5f - 5.0f;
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

    firstLine.setBounds (left, h / 2 - 14, w - left, 14);
    secondLine.setBounds (left, h / 2, w - left, 14);
}
