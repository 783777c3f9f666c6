#include "ui/SignInRedirect.h"

namespace ui
{
    std::optional<SignInRedirect> parseSignInRedirect (const juce::String& commandLine)
    {
        const auto redirect = commandLine.trimCharactersAtStart ("\"").trimCharactersAtEnd ("\"");

        if (! redirect.startsWith ("bxhub://oauth2"))
            return {};

        const juce::URL url (redirect);
        const auto& names = url.getParameterNames();
        const auto& values = url.getParameterValues();
        const auto valueOf = [&] (const char* name)
        {
            const auto index = names.indexOf (name);
            return index >= 0 ? values[index] : juce::String();
        };

        return SignInRedirect { valueOf ("code"), valueOf ("state") };
    }
}
