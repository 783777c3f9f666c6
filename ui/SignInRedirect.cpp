/*
 * Recognises a sign-in redirect on a launch command line and pulls its code and state out of the
 * URL's query. It also builds the start page's notices, which depend only on whether such a
 * redirect is present and whether hand-overs are taken.
 */
#include "ui/SignInRedirect.h"

namespace ui
{
    std::optional<SignInRedirect> parseSignInRedirect (const juce::String& commandLine)
    {
        // Every leading and trailing double quote is removed, so a quoted argument compares the
        // same as a bare one.
        const auto redirect = commandLine.trimCharactersAtStart ("\"").trimCharactersAtEnd ("\"");

        if (! redirect.startsWith ("bxhub://oauth2"))
            return {};

        const juce::URL url (redirect);
        const auto& names = url.getParameterNames();
        const auto& values = url.getParameterValues();
        const auto valueOf = [&] (const char* name)
        {
            const auto index = names.indexOf (name);
            // A missing name yields empty text, which the struct cannot tell apart from an empty
            // value.
            return index >= 0 ? values[index] : juce::String();
        };

        return SignInRedirect { valueOf ("code"), valueOf ("state") };
    }

    LaunchNotices noticesForLaunch (const juce::String& commandLine, bool takesHandOvers)
    {
        LaunchNotices notices;

        // Only the presence of a redirect matters here; its code and state are ignored.
        if (parseSignInRedirect (commandLine).has_value())
            notices.notice = juce::translate ("This login cannot be completed: only the VELM Quillon window that "
                                              "started it can finish it, and none could be reached. Please login again.");

        // Independent of the first notice; both can be set at once.
        if (! takesHandOvers)
            notices.loginRefusal =
                juce::translate ("The login cannot come back to this window, so the browser was not opened: VELM "
                                 "Quillon could not set up the hand-over from your browser (see its error output).");

        return notices;
    }
}
