#include "ui/Translations.h"

#include <QuillonTranslationsData.h>

namespace ui
{
    juce::String getJapaneseTranslationsText()
    {
        return juce::String::fromUTF8 (QuillonTranslationsData::kJapaneseTranslations_txt,
                                       QuillonTranslationsData::kJapaneseTranslations_txtSize);
    }

    std::unique_ptr<juce::LocalisedStrings> createTranslationsFor (const juce::String& language)
    {
        const auto text = language.startsWith ("ja") ? getJapaneseTranslationsText() : juce::String();
        return std::make_unique<juce::LocalisedStrings> (text, false);
    }

    void installTranslationsFor (const juce::String& language)
    {
        juce::LocalisedStrings::setCurrentMappings (createTranslationsFor (language).release());
    }
}
