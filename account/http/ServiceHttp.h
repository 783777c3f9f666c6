#pragma once

#include "account/Cancellation.h"

#include <chrono>
#include <cstddef>
#include <string>
#include <utility>
#include <vector>

// What the program and its HTTP module for the account service pass to each
// other. The module, the only code that links the HTTP library, is loaded at
// the first request rather than at start, where resolving the library's
// symbols would hold back the window's first paint.
namespace account::http
{
    struct Call
    {
        std::string method;   // "GET" or "POST"
        std::string url;      // absolute, its query already escaped
        std::vector<std::pair<std::string, std::string>> headers;
        std::chrono::milliseconds timeout {};             // of silence
        std::chrono::steady_clock::time_point deadline;   // the request is over by then
        std::size_t maxBytes = 0;
    };

    struct Answer
    {
        int status = 0;
        bool hasContentType = false;
        std::string contentType;   // as sent
        std::string body;
    };

    // Sends the call and reads the answer whole: true with the answer, or
    // false with what went wrong (no connection, silence for the time-out,
    // the deadline passed, before sending included, cancelled, an answer
    // longer than maxBytes).
    using SendFunction = bool (*) (const Call&, const Cancellation&, Answer&, std::string& failure);

    // The module's one exported symbol, of type SendFunction.
    inline constexpr const char* sendFunctionName = "quillon_account_http_send";
}
