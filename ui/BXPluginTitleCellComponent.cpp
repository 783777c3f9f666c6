#include "ui/BXPluginTitleCellComponent.h"

void BXPluginTitleCellComponent::paint (juce::Graphics& g)
{
    // The text sits on the row's lower edge, close to the demos under it.
    g.setFont (juce::Font (28.0f, juce::Font::plain));
    g.setColour (juce::Colour (0xffc8c8c8));
    g.drawText (juce::translate ("Try Demos"), 20, getHeight() - 32, getWidth(), 28, juce::Justification::topLeft,
                true);
}
