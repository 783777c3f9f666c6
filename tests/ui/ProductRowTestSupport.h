#pragma once

#include "ui/BXDownloadCellComponent.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace testing_support
{
    // What a download row shows.
    struct RowView
    {
        juce::String title, subtitle;
        juce::Colour titleColour, subtitleColour;
        bool actionShown = false, menuShown = false, barShown = false;
        juce::String actionText;
        juce::Colour buttonColour, textColourOn, textColourOff;
        double progress = 0.0;
    };

    RowView viewRow (BXDownloadCellComponent& row);

    // What one list row is: "download <title>", "header", "notice", "other",
    // or "none" for no row.
    juce::String describeRow (juce::Component* component);
}
