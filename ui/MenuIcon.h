#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace ui
{
    // The three-bar menu icon, decoded once through the toolkit's image cache
    // and shared by the list page and every row.
    juce::Image getMenuIcon();

    // Makes button show the icon rescaled to its size, darkened while pressed.
    void setMenuButtonImages (juce::ImageButton& button, const juce::Image& icon);
}
