#include "hub/InstallerCheck.h"

#include <curl/curl.h>

namespace hub
{
    namespace
    {
        juce::String getUrlPart (CURLU* url, CURLUPart which)
        {
            char* part = nullptr;

            if (curl_url_get (url, which, &part, 0) != CURLUE_OK || part == nullptr)
                return {};

            const auto text = juce::String::fromUTF8 (part);
            curl_free (part);
            return text;
        }

        bool isLoopbackIPv4 (const juce::String& host)
        {
            const auto parts = juce::StringArray::fromTokens (host, ".", {});

            if (parts.size() != 4 || parts[0] != "127")
                return false;

            for (const auto& part : parts)
                if (part.isEmpty() || part.length() > 3 || ! part.containsOnly ("0123456789")
                    || part.getIntValue() > 255)
                    return false;

            return true;
        }

        bool isLoopbackHost (const juce::String& host)
        {
            return host.equalsIgnoreCase ("localhost") || host == "[::1]" || isLoopbackIPv4 (host);
        }
    }

    bool isTrustedInstallerAddress (const juce::String& address)
    {
        auto* url = curl_url();

        if (url == nullptr)
            return false;

        juce::String scheme, host;

        if (curl_url_set (url, CURLUPART_URL, address.toRawUTF8(), 0) == CURLUE_OK)
        {
            scheme = getUrlPart (url, CURLUPART_SCHEME);
            host = getUrlPart (url, CURLUPART_HOST);
        }

        curl_url_cleanup (url);

        if (host.isEmpty())
            return false;

        return scheme == "https" || (scheme == "http" && isLoopbackHost (host));
    }

    bool hasAnnouncedSize (juce::int64 fileSize, const juce::String& announcedLength)
    {
        const auto text = announcedLength.trim();

        if (text.isEmpty())
            return true;

        // 18 digits always fit in 64 bits.
        if (text.length() > 18 || ! text.containsOnly ("0123456789"))
            return false;

        return text.getLargeIntValue() == fileSize;
    }

    platform::FileDownload::Options makeInstallerDownloadOptions (const juce::String& announcedLength)
    {
        platform::FileDownload::Options options;
        options.accept = [announcedLength] (const juce::String& finalAddress, const juce::File& written)
        {
            return isTrustedInstallerAddress (finalAddress) && hasAnnouncedSize (written.getSize(), announcedLength);
        };
        return options;
    }
}
