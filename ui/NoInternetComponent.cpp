/*
 * The amber no-connection page: the constructor builds a translated title and a read-only,
 * wrapping message box. paint fills the page colour, and resized stacks the two with 20-pixel side
 * margins.
 */
#include "ui/NoInternetComponent.h"

#include "ui/JapaneseTypeface.h"

namespace
{
    const juce::Colour pageColour { 0xfff9c032 };
    const juce::Colour inkColour { 0xff141414 };
}

const char* const NoInternetComponent::message =
    "Plug-ins cannot be downloaded without an Internet connection. Please connect this computer to the Internet "
    "and start the application again.";

NoInternetComponent::NoInternetComponent (juce::ActionBroadcaster* broadcasterToKeep, const juce::String& pageName)
    : juce::Component (pageName),
      broadcaster (broadcasterToKeep)
{
    // The pointer is kept but never used here; this call only silences the unused warning.
    juce::ignoreUnused (broadcaster);

    titleLabel.setText (juce::translate ("No Internet Connection"), juce::dontSendNotification);
    titleLabel.setFont (ui::boldFont (juce::Font (28.0f)));
    titleLabel.setColour (juce::Label::textColourId, inkColour);
    addAndMakeVisible (titleLabel);

    // Multi-line with word wrap, so the long message breaks across lines inside the fixed
    // 100-pixel box.
    messageText.setMultiLine (true, true);
    messageText.setReadOnly (true);
    messageText.setColour (juce::TextEditor::textColourId, inkColour);
    messageText.setColour (juce::TextEditor::backgroundColourId, pageColour);
    // The English text is the translation key, so a table without it shows the English.
    messageText.setText (juce::translate (message), false);
    addAndMakeVisible (messageText);
}

void NoInternetComponent::paint (juce::Graphics& g)
{
    g.fillAll (pageColour);
}

void NoInternetComponent::resized()
{
    const auto bounds = getBounds();

    titleLabel.setBounds (bounds.getX() + 20, bounds.getY() + 50, bounds.getWidth() - 40, 30);
    // For a 400-wide page at the origin, the title takes 20 to 380 across at y 50, and the message
    // starts at y 90, 100 pixels tall.
    messageText.setBounds (bounds.getX() + 20, titleLabel.getBottom() + 10, bounds.getWidth() - 40, 100);
}
