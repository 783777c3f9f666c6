#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// The "Try Demos" header row between the owned plug-ins and the demos. The
// list paints the row's background.
class BXPluginTitleCellComponent final : public juce::Component
{
public:
    BXPluginTitleCellComponent() = default;

    void paint (juce::Graphics&) override;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (BXPluginTitleCellComponent)
};
