#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// The row shown in place of the owned plug-ins when the account owns none.
// The class's spelling is kept on purpose.
class BXProdcutVeryFirstRegistrationCellComponent final : public juce::Component
{
public:
    BXProdcutVeryFirstRegistrationCellComponent();
    ~BXProdcutVeryFirstRegistrationCellComponent() override;

    void resized() override;

private:
    juce::TextEditor notice;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (BXProdcutVeryFirstRegistrationCellComponent)
};
