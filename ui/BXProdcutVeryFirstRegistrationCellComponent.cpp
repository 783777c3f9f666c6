/*
 * A fixed notice row: read-only, wrapping light-grey text inset 20 by 10 pixels, in a row that
 * starts at 600 by 44.
 */
#include "ui/BXProdcutVeryFirstRegistrationCellComponent.h"

BXProdcutVeryFirstRegistrationCellComponent::BXProdcutVeryFirstRegistrationCellComponent()
{
    notice.setMultiLine (true, true);
    notice.setReadOnly (true);
    notice.setColour (juce::TextEditor::textColourId, juce::Colour (0xffdcdcdc));
    // true sends a change notification to the editor's listeners.
    notice.setText (juce::translate ("There are no items registered to your account."), true);
    addAndMakeVisible (notice);

    setSize (600, 44);
}

BXProdcutVeryFirstRegistrationCellComponent::~BXProdcutVeryFirstRegistrationCellComponent() = default;

void BXProdcutVeryFirstRegistrationCellComponent::resized()
{
    notice.setBounds (getLocalBounds().reduced (20, 10));
}
