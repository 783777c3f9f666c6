#pragma once

#include <juce_core/juce_core.h>

#include <atomic>
#include <chrono>
#include <cstddef>
#include <optional>
#include <string>

namespace hub
{
    // Longest index answer read: the real appcast is a few tens of kilobytes.
    constexpr size_t maxUpdateAnswerBytes = 4 * 1024 * 1024;

    // A whole index request, connection and redirects included, ends within
    // this; a cancel ends it at once.
    constexpr std::chrono::milliseconds updateRequestTimeout { 10000 };

    struct UpdateRequestLimits
    {
        std::chrono::milliseconds timeout = updateRequestTimeout;
        size_t maxBytes = maxUpdateAnswerBytes;
    };

    // The GET of the update service's product index. One fetch at a time;
    // cancel may come from any thread.
    class UpdateServiceRequest final
    {
    public:
        using Limits = UpdateRequestLimits;

        explicit UpdateServiceRequest (Limits limits = {});
        ~UpdateServiceRequest();

        // The index address: the update service root followed by
        // "softwareupdate/api/v1_0_0_0/products/index.ashx?c=BX".
        static juce::String getIndexUrl();

        // GET of the address (http or https, up to five redirects); blocks. The
        // body, whatever the status, or nothing when the request failed, timed
        // out, was cancelled or answered more than the bound.
        std::optional<std::string> fetch (const juce::String& url);

        // The status of the last fetch's final answer; 0 when none came.
        int getLastStatus() const noexcept { return lastStatus.load(); }

        // Ends a fetch under way and refuses every later one.
        void cancel();

    private:
        const Limits limits;
        std::atomic<bool> cancelled { false };
        std::atomic<int> lastStatus { 0 };
        void* multi = nullptr;   // a CURLM*; kept for the object's life so cancel can always wake it

        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (UpdateServiceRequest)
    };
}
