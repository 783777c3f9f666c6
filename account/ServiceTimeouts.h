#pragma once

#include <chrono>

// The account client's time-outs, shared by the session and the requests it
// makes (account/ServiceRequest.h).
namespace account
{
    // A request whose service stays silent this long fails (the HTTP
    // library's own default is 30 s for every step).
    constexpr std::chrono::seconds requestTimeout { 8 };

    // No call, its refresh and re-issue included, takes longer than this in all.
    constexpr std::chrono::seconds requestDeadline { 20 };
}
