#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

// The busy overlay of the product list and of its page: translucent black
// with a moving bar across the middle. While shown it takes every click
// meant for what lies under it.
class UninstallerComponent final : public juce::Component
{
public:
    UninstallerComponent();
    ~UninstallerComponent() override;

    void paint (juce::Graphics&) override;
    void resized() override;
    void visibilityChanged() override;

private:
    // Outside 0 to 1, so the bar shows its moving stripes.
    double progress = 2.0;
    std::unique_ptr<juce::ProgressBar> progressBar;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (UninstallerComponent)
};
