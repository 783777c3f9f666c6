#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// The dimming layer the layout fades in and out between two sliding pages:
// translucent black, alpha 200 of 255. The layout keeps it disabled.
class ShadowComponent final : public juce::Component
{
public:
    ShadowComponent() = default;

    void paint (juce::Graphics&) override;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ShadowComponent)
};
