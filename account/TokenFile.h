#pragma once

#include <juce_core/juce_core.h>

#include <optional>
#include <string>

namespace account
{
    // The file that keeps the tokens from one run to the next: an XML element
    // "tokens" with the attributes "a" (access token) and "r" (refresh token),
    // each in its stored form under the token-file key pair from the settings.
    class TokenFile final
    {
    public:
        explicit TokenFile (juce::File location);

        // "VELM/Tessaline/settings.xml" in the user's application-data folder.
        static juce::File getDefaultLocation();

        const juce::File& getFile() const noexcept { return file; }

        struct Contents
        {
            std::optional<std::string> accessToken;    // absent: no usable "a"
            std::optional<std::string> refreshToken;   // absent: no usable "r"
        };

        // Nothing when there is no file, it is not XML, or its root is not "tokens".
        std::optional<Contents> read() const;

        // Only this user can read the file (0600, folder 0700); it is written
        // beside the old one and renamed over it, so a failed write keeps the old
        // file whole. False when it could not be written.
        bool write (const std::string& accessToken, const std::string& refreshToken) const;

        // A file that is already gone is not an error.
        void remove() const;

    private:
        juce::File file;

        // No leak detector: the process-wide session owns one until exit.
        JUCE_DECLARE_NON_COPYABLE (TokenFile)
    };
}
