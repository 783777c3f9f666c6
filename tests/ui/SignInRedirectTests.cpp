#include "ui/SignInRedirect.h"

#include <gtest/gtest.h>

TEST (UiSignInRedirect, TakesTheCodeOfARedirectAndIgnoresEverythingElse)
{
    struct Case
    {
        const char* commandLine;
        std::optional<const char*> code;
        const char* state = "";
    };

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
        ASSERT_EQ (parsed.has_value(), c.code.has_value());

        if (c.code.has_value())
        {
            EXPECT_EQ (parsed->code, juce::String (*c.code));
            EXPECT_EQ (parsed->state, juce::String (c.state));
        }
    }
}
