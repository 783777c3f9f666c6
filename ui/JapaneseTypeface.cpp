#include "ui/JapaneseTypeface.h"

namespace ui
{
    juce::String chooseJapaneseTypefaceName (const juce::StringArray& installedFamilies)
    {
        for (const auto* family : { "Meiryo UI", "IPAPGothic", "IPAGothic" })
            if (installedFamilies.contains (family))
                return family;

        return "Meiryo UI";
    }
}
