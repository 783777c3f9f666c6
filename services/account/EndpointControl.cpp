/*
 * Applies a test's changes to an answer the service has built: set fields replace the status, the
 * Content-Type and the body, and the delay can only grow.
 */
#include "services/account/EndpointControl.h"

#include <algorithm>
#include <cctype>

namespace standin
{
    namespace
    {
        // Only the name is lowercased, because the wanted text is already lowercase, so
        // "CONTENT-TYPE" matches too.
        bool isContentType (const std::string& name)
        {
            static const std::string wanted ("content-type");

            return name.size() == wanted.size()
                   && std::equal (name.begin(), name.end(), wanted.begin(),
                                  [] (char a, char b) { return std::tolower ((unsigned char) a) == b; });
        }
    }

    void EndpointControl::applyTo (Response& response) const
    {
        if (status.has_value())
            response.status = *status;

        if (contentType.has_value())
        {
            auto& headers = response.headers;
            // Every Content-Type goes, whatever its case, before the new one is added, so the
            // answer never carries two.
            headers.erase (
                std::remove_if (headers.begin(), headers.end(), [] (const auto& h) { return isContentType (h.first); }),
                headers.end());

            if (! contentType->empty())
                headers.emplace_back ("Content-Type", *contentType);
        }

        if (body.has_value())
            response.body = *body;

        // The longer delay wins: a service delay of 100 ms under a control of 300 ms waits 300 ms.
        response.delayMs = std::max (response.delayMs, delayMs);
    }
}
