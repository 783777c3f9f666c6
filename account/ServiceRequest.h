#pragma once

#include <cpprest/http_client.h>

#include <cstddef>
#include <stdexcept>
#include <string>

namespace account
{
    // What the account service answered, read whole.
    struct ServiceAnswer
    {
        int status = 0;
        std::string mediaType;   // lower case, without parameters; empty without "Content-Type"
        std::string charset;     // lower case; empty when none was named
        std::string body;        // the bytes as sent
    };

    struct RequestFailed final : std::runtime_error
    {
        using std::runtime_error::runtime_error;
    };

    // Sends a request and reads the answer whole. Throws when there is no
    // connection, the service stays silent for requestTimeout, the whole
    // takes longer than requestDeadline, cancel is cancelled, or the answer
    // is longer than maxBytes (told by "Content-Length" before anything is
    // read, else while reading).
    ServiceAnswer sendServiceRequest (const web::uri& uri, web::http::http_request request, size_t maxBytes,
                                      const pplx::cancellation_token& cancel);

    // The answer's text as UTF-8, with the rules the account service's
    // answers are read by: empty text without "Content-Type", a failure
    // (RequestFailed) with a type that is not textual.
    std::string answerText (const ServiceAnswer& answer);

    // Whether the answer is labelled as JSON.
    bool isJsonAnswer (const ServiceAnswer& answer);
}
