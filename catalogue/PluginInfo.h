#pragma once

#include <juce_graphics/juce_graphics.h>

#include <array>
#include <string>

// An installable plug-in item. Its row index in kPlugins is its handle in
// the hub model; row order is not item-id order.
struct PluginInfo
{
    juce::Colour textColour;                    // of the title in its list row
    int imageSize = 0;                          // exact length of the PNG, 0 without one
    const unsigned char* imageData = nullptr;   // a whole PNG file, null without one
    std::string title;                          // matched without case against feed titles
    std::string key;                            // names its install-folder entry; only compared
    int itemId = -1;                            // 0 to 28, unique
};

extern const std::array<PluginInfo, 29> kPlugins;

// The kPlugins row index of the first item with this id, or -1.
namespace catalogue
{
    int findPluginRowByItemId (int itemId);
}
