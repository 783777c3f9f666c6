#include "SignInRedirect.h"

namespace ui
{
std::optional<juce::String> parseSignInRedirect (const juce::String& commandLine)
{
    const auto redirect = commandLine.trimCharactersAtStart ("\"").trimCharactersAtEnd ("\"");

    if (! redirect.startsWith ("bxhub://oauth2"))
        return {};

    const juce::URL url (redirect);
    const auto& names = url.getParameterNames();
    const auto index = names.indexOf ("code");

    return index >= 0 ? url.getParameterValues()[index] : juce::String();
}
}
