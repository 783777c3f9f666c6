#include "ui/UninstallerComponent.h"

UninstallerComponent::UninstallerComponent()
{
    progressBar = std::make_unique<juce::ProgressBar> (progress);
    // The bar starts at the value clamped to 1, which would read "100%" over
    // the stripes until its first tick.
    progressBar->setPercentageDisplay (false);
    // Shown with the overlay (visibilityChanged).
    addChildComponent (*progressBar);
}

UninstallerComponent::~UninstallerComponent()
{
    removeChildComponent (progressBar.get());
    progressBar.reset();
}

void UninstallerComponent::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colour::fromFloatRGBA (0.0f, 0.0f, 0.0f, 0.73f));
}

void UninstallerComponent::resized()
{
    progressBar->setBounds (20, getHeight() / 2 - 4, getWidth() - 40, 8);
}

void UninstallerComponent::visibilityChanged()
{
    // The bar repaints itself every 30 ms while its own flag says visible;
    // it follows the overlay so that a hidden overlay costs nothing.
    progressBar->setVisible (isVisible());
}
