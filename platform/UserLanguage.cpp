/*
 * Derives a language code from the POSIX locale variables, falling back to "en" when none is set
 * or the locale is C or POSIX.
 */
#include "platform/UserLanguage.h"

#include <cstdlib>

namespace platform
{
    juce::String languageFromLocaleName (const juce::String& localeName)
    {
        // Cuts at '_', then '.', then '@', in turn. For example, "sr_RS@latin" gives "sr" and
        // "de.UTF-8" gives "de". Letter case is kept as given.
        const auto code = localeName.upToFirstOccurrenceOf ("_", false, false)
                              .upToFirstOccurrenceOf (".", false, false)
                              .upToFirstOccurrenceOf ("@", false, false)
                              .trim();

        if (code.isEmpty() || code == "C" || code == "POSIX")
            return "en";

        return code;
    }

    juce::String getUserLanguage()
    {
        for (const auto* variable : { "LC_ALL", "LC_MESSAGES", "LANG" })
            if (const auto* value = std::getenv (variable); value != nullptr && *value != 0)
                return languageFromLocaleName (juce::String::fromUTF8 (value));

        return "en";
    }
}
