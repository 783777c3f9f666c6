/*
 * Picks and installs the process-wide translation table. Japanese comes from the text compiled
 * into the program, and every other language gets an empty table.
 */
#include "ui/Translations.h"

#include "ui/Utf8Text.h"

#include <QuillonTranslationsData.h>

namespace ui
{
    juce::String getJapaneseTranslationsText()
    {
        return fromUtf8 ({ QuillonTranslationsData::kJapaneseTranslations_txt,
                           (size_t) QuillonTranslationsData::kJapaneseTranslations_txtSize });
    }

    std::unique_ptr<juce::LocalisedStrings> createTranslationsFor (const juce::String& language)
    {
        // Any other code, empty included, gives an empty table, so translate returns its English
        // key unchanged.
        const auto text = language.startsWith ("ja") ? getJapaneseTranslationsText() : juce::String();
        return std::make_unique<juce::LocalisedStrings> (text, false);
    }

    void installTranslationsFor (const juce::String& language)
    {
        // release hands ownership of the table to the toolkit, which keeps it as the current
        // mapping.
        juce::LocalisedStrings::setCurrentMappings (createTranslationsFor (language).release());
    }
}
