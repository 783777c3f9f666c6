#pragma once

#include "account/Cancellation.h"

#include <chrono>
#include <cstddef>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace account
{
    // A request to the account service.
    struct ServiceCall
    {
        std::string method;   // "GET" or "POST"
        std::string url;      // absolute, its query already escaped (see appendQuery)
        std::vector<std::pair<std::string, std::string>> headers;
    };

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

    // When a call to the account service, with all its requests, is over.
    using Deadline = std::chrono::steady_clock::time_point;

    // Sends a request and reads the answer whole. Throws when there is no
    // connection, the service stays silent for requestTimeout, the deadline
    // passes (nothing is sent when it has already), cancel is cancelled, or
    // the answer is longer than maxBytes (told by "Content-Length" before
    // anything is read, else while reading). The HTTP module is loaded at
    // the first request; a module that cannot be loaded fails every request.
    ServiceAnswer sendServiceRequest (const ServiceCall& call, size_t maxBytes, Deadline deadline,
                                      const Cancellation& cancel);

    // The url with name=value added to its query, both escaped.
    std::string appendQuery (const std::string& url, const std::string& name, const std::string& value);

    // The answer's text as UTF-8, with the rules the account service's
    // answers are read by: empty text without "Content-Type", a failure
    // (RequestFailed) with a type that is not textual.
    std::string answerText (const ServiceAnswer& answer);

    // Whether the answer is labelled as JSON.
    bool isJsonAnswer (const ServiceAnswer& answer);
}
