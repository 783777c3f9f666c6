#include "account/ServiceRequest.h"

#include "account/AccountSession.h"

#include <juce_core/juce_core.h>

#include <algorithm>
#include <future>

namespace account
{
    namespace
    {
        std::string toLower (std::string text)
        {
            std::transform (text.begin(), text.end(), text.begin(),
                            [] (unsigned char c) { return (char) std::tolower (c); });
            return text;
        }

        std::string trimmed (const std::string& text)
        {
            const auto first = text.find_first_not_of (" \t");

            if (first == std::string::npos)
                return {};

            return text.substr (first, text.find_last_not_of (" \t") - first + 1);
        }

        // "text/plain; charset=UTF-8" gives "text/plain" and "utf-8".
        void readContentType (const web::http::http_headers& headers, ServiceAnswer& answer)
        {
            const auto found = headers.find (web::http::header_names::content_type);

            if (found == headers.end())
                return;

            const auto value = utility::conversions::to_utf8string (found->second);
            const auto semicolon = value.find (';');
            answer.mediaType = toLower (trimmed (value.substr (0, semicolon)));

            if (semicolon == std::string::npos)
                return;

            for (const auto& parameter : juce::StringArray::fromTokens (value.substr (semicolon + 1), ";", "\""))
            {
                const auto name = parameter.upToFirstOccurrenceOf ("=", false, false).trim();

                if (name.equalsIgnoreCase ("charset"))
                    answer.charset =
                        toLower (parameter.fromFirstOccurrenceOf ("=", false, false).trim().unquoted().toStdString());
            }
        }

        // Cancels a request when the caller's token is cancelled; unlike a
        // linked source it does not stay registered on the caller's token
        // after the request, which may live for many requests.
        class RequestCancellation final
        {
        public:
            explicit RequestCancellation (pplx::cancellation_token callerToken)
                : caller (std::move (callerToken))
            {
                if (caller.is_cancelable())
                {
                    auto target = source;
                    registration = caller.register_callback ([target] { target.cancel(); });
                    registered = true;
                }
            }

            ~RequestCancellation()
            {
                if (registered)
                    caller.deregister_callback (registration);
            }

            pplx::cancellation_token_source& get() { return source; }

        private:
            pplx::cancellation_token caller;
            pplx::cancellation_token_source source;
            pplx::cancellation_token_registration registration;
            bool registered = false;

            JUCE_DECLARE_NON_COPYABLE (RequestCancellation)
        };

        ServiceAnswer readAnswer (web::http::http_response response, size_t maxBytes,
                                  pplx::cancellation_token_source source)
        {
            ServiceAnswer answer;
            answer.status = response.status_code();
            readContentType (response.headers(), answer);

            utility::size64_t announced = 0;

            if (response.headers().match (web::http::header_names::content_length, announced) && announced > maxBytes)
            {
                source.cancel();
                throw RequestFailed ("the answer is longer than its bound");
            }

            auto body = response.body().streambuf();
            std::vector<uint8_t> chunk (64 * 1024);

            for (;;)
            {
                const auto read = body.getn (chunk.data(), chunk.size()).get();

                if (read == 0)
                    break;

                answer.body.append (reinterpret_cast<const char*> (chunk.data()), read);

                if (answer.body.size() > maxBytes)
                {
                    source.cancel();
                    throw RequestFailed ("the answer is longer than its bound");
                }
            }

            return answer;
        }

        bool isOneOf (const std::string& mediaType, std::initializer_list<const char*> types)
        {
            return std::any_of (types.begin(), types.end(), [&] (const char* type) { return mediaType == type; });
        }
    }

    ServiceAnswer sendServiceRequest (const web::uri& uri, web::http::http_request request, size_t maxBytes,
                                      const pplx::cancellation_token& cancel)
    {
        RequestCancellation cancellation (cancel);
        auto& source = cancellation.get();

        web::http::client::http_client_config config;
        config.set_timeout (requestTimeout);
        web::http::client::http_client client (uri, config);

        auto task = client.request (request, source.get_token())
                        .then ([maxBytes, source] (web::http::http_response response)
                               { return readAnswer (std::move (response), maxBytes, source); });

        auto finished = std::make_shared<std::promise<void>>();
        auto done = finished->get_future();
        task.then ([finished] (pplx::task<ServiceAnswer>) { finished->set_value(); });

        if (done.wait_for (requestDeadline) == std::future_status::timeout)
            source.cancel();

        // Throws for a failure, a time-out and a cancellation alike.
        return task.get();
    }

    std::string answerText (const ServiceAnswer& answer)
    {
        if (answer.mediaType.empty())
            return {};

        const auto textual =
            answer.mediaType.rfind ("text/", 0) == 0
            || isOneOf (answer.mediaType, { "application/json", "application/xml", "application/atom+xml",
                                            "application/http", "application/x-www-form-urlencoded", "message/http" });

        if (! textual)
            throw RequestFailed ("the answer is not text");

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
        return isOneOf (answer.mediaType,
                        { "application/json", "text/json", "text/x-json", "text/javascript", "text/x-javascript",
                          "application/javascript", "application/x-javascript" });
    }
}
