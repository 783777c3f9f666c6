/*
 * Checks that platform::getUserLanguage takes its language from LC_ALL, then LC_MESSAGES, then
 * LANG, cuts a locale down to its language part ("en_GB.UTF-8" gives "en", "de_DE@euro" gives
 * "de"), and gives "en" for C, POSIX, C.UTF-8, an empty value or nothing set.
 */
#include "platform/UserLanguage.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

using testing_support::ScopedEnvironment;

TEST (PlatformLanguage, ReadsTheLocaleVariablesInTheirOrderOfPrecedence)
{
    struct Case
    {
        std::optional<std::string> lcAll, lcMessages, lang;
        const char* expected;
    };

    // In the case with LC_ALL empty and LC_MESSAGES French, the answer is "fr", so an empty
    // variable falls through to the next one.
    const Case cases[] = {
        { {}, {}, "ja_JP.UTF-8", "ja" },
        { {}, {}, "ja", "ja" },
        { {}, {}, "en_GB.UTF-8", "en" },
        { {}, {}, "de_DE@euro", "de" },
        { {}, {}, "C", "en" },
        { {}, {}, "POSIX", "en" },
        { {}, {}, "C.UTF-8", "en" },
        { {}, {}, {}, "en" },
        { {}, {}, "", "en" },
        { "ja_JP.UTF-8", {}, "de_DE.UTF-8", "ja" },
        { "", "fr_FR.UTF-8", "de_DE.UTF-8", "fr" },
        { {}, "ja_JP", "en_US", "ja" },
    };

    for (const auto& c : cases)
    {
        // All three are set together on each pass, so no case inherits a value from the one
        // before.
        const ScopedEnvironment all ("LC_ALL", c.lcAll), messages ("LC_MESSAGES", c.lcMessages), lang ("LANG", c.lang);
        EXPECT_EQ (platform::getUserLanguage(), juce::String (c.expected))
            << "LC_ALL=" << c.lcAll.value_or ("(unset)") << " LC_MESSAGES=" << c.lcMessages.value_or ("(unset)")
            << " LANG=" << c.lang.value_or ("(unset)");
    }
}
