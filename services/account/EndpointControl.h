#pragma once

#include "services/core/HttpServer.h"

#include <optional>
#include <string>

namespace standin
{
    // What a test changes in one endpoint's answer; unset fields keep the
    // service's own answer. A forced status replaces the service's work
    // altogether: nothing is granted or changed, and the body is empty
    // unless given.
    struct EndpointControl
    {
        std::optional<int> status;
        std::optional<std::string> contentType;   // an empty text sends no Content-Type
        std::optional<std::string> body;
        int delayMs = 0;

        void applyTo (Response& response) const;
    };
}
