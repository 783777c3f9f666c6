/*
 * Checks which translation table the user's language selects and how exact its lookups are. The
 * first test sets LANG for each case, builds the table for the detected language and expects
 * Japanese texts only for the "ja" cases. The second test reads the Japanese table's own text and
 * checks its header, line ends, entry count and a few entries whose keys carry spaces.
 */
#include "platform/UserLanguage.h"
#include "tests/support/TestSupport.h"
#include "ui/Translations.h"

#include <gtest/gtest.h>

TEST (UiTranslations, JapaneseTableOnlyForJapaneseUsers)
{
    struct Case
    {
        // An empty optional leaves LANG unset; that case is traced as "(unset)".
        std::optional<std::string> lang;
        bool japanese;
    };

    const Case cases[] = {
        { "ja", true },           { "ja_JP.UTF-8", true }, { "en_US.UTF-8", false },
        { "de_DE.UTF-8", false }, { "C", false },          { {}, false },
    };

    for (const auto& c : cases)
    {
        // LANG has to be set before getUserLanguage reads it, so the table is built inside the
        // same iteration.
        const testing_support::ScopedEnvironment lang ("LANG", c.lang);
        const auto table = ui::createTranslationsFor (platform::getUserLanguage());
        // Tags each failure below with the case's LANG value, so the failing case in the loop can
        // be told apart.
        SCOPED_TRACE (c.lang.value_or ("(unset)"));

        EXPECT_EQ (table->translate ("Your Items"),
                   c.japanese ? juce::String (juce::CharPointer_UTF8 ("所有している製品")) : "Your Items");
        EXPECT_EQ (table->translate ("Try Demos"),
                   c.japanese ? juce::String (juce::CharPointer_UTF8 ("利用可能なデモ版")) : "Try Demos");
        // A text with no entry comes back unchanged, and keys match case for case: "your items"
        // and "YOUR ITEMS" find no entry.
        EXPECT_EQ (table->translate ("Not in the table"), "Not in the table");
        EXPECT_EQ (table->translate ("your items"), "your items");
        EXPECT_EQ (table->translate ("YOUR ITEMS"), "YOUR ITEMS");
    }
}

TEST (UiTranslations, TableKeepsItsExactTexts)
{
    const auto table = ui::createTranslationsFor ("ja");
    const auto text = ui::getJapaneseTranslationsText();

    // The header comes first and lines end in "\n" only.
    EXPECT_TRUE (text.startsWith ("language: Japanese\ncountries: jp\n"));
    EXPECT_FALSE (text.containsChar ('\r'));
    EXPECT_EQ (table->getLanguageName(), "Japanese");
    EXPECT_EQ (table->getMappings().size(), 20);
    // Keys keep their spaces: "version " with the trailing space has an entry, and "version"
    // without it does not.
    EXPECT_EQ (table->translate ("version "), juce::String (juce::CharPointer_UTF8 ("バージョン")));
    EXPECT_EQ (table->translate (" installed"), juce::String (juce::CharPointer_UTF8 ("がインストールされています")));
    EXPECT_EQ (table->translate ("version"), "version");
    EXPECT_EQ (table->translate ("No valid token found. Please try login again."),
               juce::String (juce::CharPointer_UTF8 (
                   "有効なトークンが見つかりませんでした。もう一度ログインを行なってください")));
    EXPECT_EQ (table->translate ("Don't have a VELM ID? Signup"),
               juce::String (juce::CharPointer_UTF8 ("VELM IDを持っていない場合は、アカウントの作成が必要です")));
}
