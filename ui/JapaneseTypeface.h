#pragma once

#include <juce_core/juce_core.h>

namespace ui
{
    // "Meiryo UI" where that font is installed; otherwise a Japanese face the
    // toolkit can load here, so Japanese texts never turn into boxes.
    juce::String chooseJapaneseTypefaceName (const juce::StringArray& installedFamilies);
}
