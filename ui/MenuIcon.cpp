/*
 * Loads the embedded menu icon through the image cache and sets up an image button to draw it,
 * with a dark overlay while pressed.
 */
#include "ui/MenuIcon.h"

#include <QuillonInterfaceData.h>

namespace ui
{
    juce::Image getMenuIcon()
    {
        return juce::ImageCache::getFromMemory (QuillonInterface::menu_icon_png, QuillonInterface::menu_icon_pngSize);
    }

    void setMenuButtonImages (juce::ImageButton& button, const juce::Image& icon)
    {
        const juce::Colour none (0x00000000);
        const juce::Colour pressed (0x66000000);

        // The 0x66 overlay darkens only the pressed state. An alpha threshold of 0 makes the whole
        // button area clickable, transparent pixels included.
        button.setImages (false, true, true, icon, 1.0f, none, icon, 1.0f, none, icon, 1.0f, pressed, 0.0f);
    }
}
