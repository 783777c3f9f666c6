/*
 * Tests two launch helpers against tables of command lines. parseSignInRedirect pulls a code and a
 * state out of a command line that holds a sign-in redirect. noticesForLaunch picks the notice and
 * the login refusal the start page shows at launch. Each case is named with SCOPED_TRACE so a
 * failure points at its command line.
 */
#include "tests/ui/PageTestSupport.h"
#include "ui/SignInRedirect.h"

#include <gtest/gtest.h>

#include <optional>

TEST (UiSignInRedirect, TakesTheCodeOfARedirectAndIgnoresEverythingElse)
{
    // An absent code means the line must not parse as a redirect at all. An empty code means it
    // parses but carries no code. The state defaults to empty.
    struct Case
    {
        const char* commandLine;
        std::optional<const char*> code;
        const char* state = "";
    };

    // The rows pin these rules: one or two leading quotes are stripped, and query values are
    // percent-decoded (a%2Bb%20c gives "a+b c"). Of two codes the first wins. Keys are
    // case-sensitive, so Code yields an empty code. The scheme match is case-sensitive too, and a
    // leading space rejects the line.
    const Case cases[] = {
        { "bxhub://oauth2?code=abc", "abc" },
        { "\"bxhub://oauth2?code=abc\"", "abc" },
        { "\"\"bxhub://oauth2?code=abc\"", "abc" },
        { "bxhub://oauth2?state=x&code=a%2Bb%20c", "a+b c", "x" },
        { "\"bxhub://oauth2?code=abc&state=s%3D1\"", "abc", "s=1" },
        { "bxhub://oauth2?code=first&code=second", "first" },
        { "bxhub://oauth2?Code=abc", "" },
        { "bxhub://oauth2?state=x", "", "x" },
        { "bxhub://oauth2", "" },
        { "BXHUB://OAUTH2?code=abc", {} },
        { "", {} },
        { "--some-flag", {} },
        { " bxhub://oauth2?code=abc", {} },
        { "https://example.invalid/?code=abc", {} },
    };

    for (const auto& c : cases)
    {
        const auto parsed = ui::parseSignInRedirect (c.commandLine);
        SCOPED_TRACE (c.commandLine);
        // ASSERT returns from the whole test on a mismatch. That skips the later cases, and it
        // keeps the dereferences below off an empty optional.
        ASSERT_EQ (parsed.has_value(), c.code.has_value());

        if (c.code.has_value())
        {
            EXPECT_EQ (parsed->code, juce::String (*c.code));
            EXPECT_EQ (parsed->state, juce::String (c.state));
        }
    }
}

TEST (UiSignInRedirect, ALaunchNoHubTookOverSaysWhatCannotWorkInEitherLanguage)
{
    const juce::String unfinished = "This login cannot be completed: only the VELM Quillon window that started it can "
                                    "finish it, and none could be reached. Please login again.";
    const juce::String refused = "The login cannot come back to this window, so the browser was not opened: VELM "
                                 "Quillon could not set up the hand-over from your browser (see its error output).";

    // takesHandOvers tells whether this launch can accept a hand-over from the browser. The two
    // flags expect the unfinished notice and the refusal.
    struct Case
    {
        const char* commandLine;
        bool takesHandOvers;
        bool saysUnfinished, refusesLogin;
    };

    // Any line that parses as a redirect gets the unfinished notice, even one with no code.
    // Without hand-overs the refusal appears whatever the command line is.
    const Case cases[] = {
        { "", true, false, false },
        { "--some-flag", true, false, false },
        { "bxhub://oauth2?code=abc&state=s", true, true, false },
        { "\"bxhub://oauth2\"", true, true, false },
        { "BXHUB://OAUTH2?code=abc", true, false, false },
        { "", false, false, true },
        { "bxhub://oauth2?code=abc&state=s", false, true, true },
    };

    // Both tables are checked, so a missing Japanese entry shows up as English text without the
    // Japanese word.
    for (const auto* language : { "en", "ja" })
    {
        const testing_support::ScopedTranslations translations (language);
        const auto japanese = juce::String (language) == "ja";

        for (const auto& c : cases)
        {
            SCOPED_TRACE (juce::String (language) + " " + c.commandLine + (c.takesHandOvers ? "" : " (no hand-over)"));
            const auto notices = ui::noticesForLaunch (c.commandLine, c.takesHandOvers);

            // The expectation goes through juce::translate, so it follows whichever table is
            // active.
            EXPECT_EQ (notices.notice, c.saysUnfinished ? juce::translate (unfinished) : juce::String());
            EXPECT_EQ (notices.loginRefusal, c.refusesLogin ? juce::translate (refused) : juce::String());

            // Every text the user reads has its Japanese.
            for (const auto& text : { notices.notice, notices.loginRefusal })
                EXPECT_TRUE (text.isEmpty()
                             || text.contains (juce::String (juce::CharPointer_UTF8 ("ログイン"))) == japanese)
                    << text;
        }
    }
}
