/*
 * Fills its whole bounds with one translucent black and draws nothing else.
 */
#include "ui/ShadowComponent.h"

void ShadowComponent::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colour (0xc8000000));
}
