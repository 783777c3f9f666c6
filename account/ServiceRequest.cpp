/*
 * Sends account service calls through an HTTP module that is loaded once per process with dlopen.
 * What the module returns becomes a status, a body, and a lowercased media type and charset, and
 * any failure, a missing module included, throws RequestFailed. Also builds escaped query URLs and
 * decodes Latin-1 and ASCII answers to UTF-8.
 */
#include "account/ServiceRequest.h"

#include "account/ServiceTimeouts.h"
#include "account/http/ServiceHttp.h"

#include <juce_core/juce_core.h>

#include <algorithm>
#include <cstring>

#include <dlfcn.h>

namespace account
{
    namespace
    {
        // The cast to unsigned char keeps bytes above 127 from reaching std::tolower as negative
        // values, which it does not accept.
        std::string toLower (std::string text)
        {
            std::transform (text.begin(), text.end(), text.begin(),
                            [] (unsigned char c) { return (char) std::tolower (c); });
            return text;
        }

        // Only spaces and tabs are trimmed; an all-blank text gives empty text.
        std::string trimmed (const std::string& text)
        {
            const auto first = text.find_first_not_of (" \t");

            if (first == std::string::npos)
                return {};

            return text.substr (first, text.find_last_not_of (" \t") - first + 1);
        }

        // "text/plain; charset=UTF-8" gives "text/plain" and "utf-8".
        void readContentType (const std::string& value, ServiceAnswer& answer)
        {
            const auto semicolon = value.find (';');
            // Without a semicolon the whole value is the media type and there are no parameters.
            answer.mediaType = toLower (trimmed (value.substr (0, semicolon)));

            if (semicolon == std::string::npos)
                return;

            // Quotes are honoured while splitting, so a quoted value holding ';' stays whole.
            // charset="UTF-8" becomes utf-8, and a later charset parameter replaces an earlier
            // one.
            for (const auto& parameter : juce::StringArray::fromTokens (value.substr (semicolon + 1), ";", "\""))
            {
                const auto name = parameter.upToFirstOccurrenceOf ("=", false, false).trim();

                if (name.equalsIgnoreCase ("charset"))
                    answer.charset =
                        toLower (parameter.fromFirstOccurrenceOf ("=", false, false).trim().unquoted().toStdString());
            }
        }

        // The module's entry point, looked for beside the program first and
        // then where the build put it; null when neither loads.
        http::SendFunction loadModule (std::string& failure)
        {
            const auto beside = juce::File::getSpecialLocation (juce::File::currentExecutableFile)
                                    .getSiblingFile (QUILLON_ACCOUNT_HTTP_MODULE_NAME);

            // The first path that loads wins; a module that loads without the entry point ends the
            // search, and the build's path is then not tried.
            for (const auto& path :
                 { beside.getFullPathName().toStdString(), std::string (QUILLON_ACCOUNT_HTTP_MODULE) })
            {
                if (auto* module = dlopen (path.c_str(), RTLD_NOW | RTLD_LOCAL))
                {
                    if (auto* entry = dlsym (module, http::sendFunctionName))
                        return reinterpret_cast<http::SendFunction> (entry);

                    failure = "the HTTP module has no entry point";
                    return nullptr;
                }
            }

            const auto* error = dlerror();
            failure = "the HTTP module could not be loaded: " + std::string (error != nullptr ? error : "");
            return nullptr;
        }

        http::SendFunction getModule()
        {
            static std::string loadFailure;
            // Static initialisation runs loadModule once and thread-safely. A failure is kept in
            // loadFailure and thrown again on every later call, without another load.
            static const auto send = loadModule (loadFailure);

            if (send == nullptr)
                throw RequestFailed (loadFailure);

            return send;
        }

        bool isQuerySafe (unsigned char c)
        {
            // Letters, digits and these marks stay literal, while '&', '=', '+', '#', ';', '%' and
            // space are escaped, so a value cannot split or end the query. The nonzero test
            // matters because strchr also finds the terminator.
            return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')
                   || (c != 0 && std::strchr ("-._~!$'()*,:@/?", c) != nullptr);
        }

        std::string escapeQueryPart (const std::string& text)
        {
            static constexpr char hex[] = "0123456789ABCDEF";
            std::string escaped;

            for (const auto c : text)
            {
                const auto byte = (unsigned char) c;

                if (isQuerySafe (byte))
                {
                    escaped += c;
                }
                else
                {
                    escaped += '%';
                    // High nibble first, then low: "a&b" becomes "a%26b".
                    escaped += hex[byte >> 4];
                    escaped += hex[byte & 15];
                }
            }

            return escaped;
        }

        bool isOneOf (const std::string& mediaType, std::initializer_list<const char*> types)
        {
            return std::any_of (types.begin(), types.end(), [&] (const char* type) { return mediaType == type; });
        }
    }

    ServiceAnswer sendServiceRequest (const ServiceCall& call, size_t maxBytes, Deadline deadline,
                                      const Cancellation& cancel)
    {
        const auto send = getModule();

        http::Call sent { call.method, call.url, call.headers, requestTimeout, deadline, maxBytes };
        http::Answer received;
        std::string failure;

        // The module returns false with its own failure text, which the exception carries on.
        if (! send (sent, cancel, received, failure))
            throw RequestFailed (failure);

        ServiceAnswer answer;
        answer.status = received.status;
        answer.body = std::move (received.body);

        // Without a Content-Type the media type stays empty, which answerText turns into empty
        // text and isJsonAnswer refuses.
        if (received.hasContentType)
            readContentType (received.contentType, answer);

        return answer;
    }

    std::string appendQuery (const std::string& url, const std::string& name, const std::string& value)
    {
        const auto fragment = url.find ('#');
        const auto base = url.substr (0, fragment);
        // The query goes before any fragment: "x?a=1#f" with b=2 gives "x?a=1&b=2#f", "x" gives
        // "x?b=2", and "x?" needs no separator. base holds '?' here, so back() has a character to
        // read.
        const auto separator =
            base.find ('?') == std::string::npos ? "?" : (base.back() == '?' || base.back() == '&' ? "" : "&");
        return base + separator + escapeQueryPart (name) + "=" + escapeQueryPart (value)
               + (fragment == std::string::npos ? std::string() : url.substr (fragment));
    }

    std::string answerText (const ServiceAnswer& answer)
    {
        if (answer.mediaType.empty())
            return {};

        // Any text/ type, or one of the listed types, counts as text; anything else throws rather
        // than passing the bytes on.
        const auto textual =
            answer.mediaType.rfind ("text/", 0) == 0
            || isOneOf (answer.mediaType, { "application/json", "application/xml", "application/atom+xml",
                                            "application/http", "application/x-www-form-urlencoded", "message/http" });

        if (! textual)
            throw RequestFailed ("the answer is not text");

        // Each byte becomes the code point of the same value, then UTF-8, so byte 0xE9 comes out
        // as two bytes. Other charsets are returned unchanged.
        if (isOneOf (answer.charset, { "iso-8859-1", "latin1", "us-ascii" }))
        {
            juce::String text;

            for (const auto c : answer.body)
                text += (juce::juce_wchar) (unsigned char) c;

            return text.toStdString();
        }

        return answer.body;
    }

    bool isJsonAnswer (const ServiceAnswer& answer)
    {
        // Only the media type is compared; the charset plays no part.
        return isOneOf (answer.mediaType,
                        { "application/json", "text/json", "text/x-json", "text/javascript", "text/x-javascript",
                          "application/javascript", "application/x-javascript" });
    }
}
