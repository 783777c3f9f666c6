/*
 * Fetches one address over HTTP with libcurl, driving a single easy handle through a multi handle
 * that lives as long as the object. fetch configures the transfer, then loops over perform,
 * message reading and poll until the transfer is done, fails, or sees cancelled. appendBody
 * gathers the body up to the byte bound. cancel sets the flag and wakes the poll, so a fetch under
 * way ends within one pass of the loop and every later fetch returns nothing at once. lastStatus
 * is zeroed as each fetch starts and set from the handle at its end.
 */
#include "hub/feed/UpdateServiceRequest.h"

#include "platform/Settings.h"

#include <curl/curl.h>

#include <memory>
#include <mutex>

namespace hub
{
    namespace
    {
        constexpr long maxRedirects = 5;

        // How long one wait for the transfer may last when nothing wakes it;
        // the library shortens it for its own timers.
        constexpr int pollIntervalMs = 1000;

        // Frees the easy handle on every return from fetch, early ones included.
        struct EasyHandleDeleter
        {
            void operator() (CURL* handle) const { curl_easy_cleanup (handle); }
        };

        struct Transfer
        {
            std::string body;
            size_t maxBytes = 0;
            bool tooLong = false;
        };

        // body never grows past maxBytes, so the subtraction cannot wrap. With maxBytes 10, a body
        // of 8 and a chunk of 3, the 3 exceeds the 2 left and the answer counts as too long.
        size_t appendBody (char* data, size_t size, size_t count, void* userData)
        {
            auto& transfer = *static_cast<Transfer*> (userData);
            const auto bytes = size * count;

            if (bytes > transfer.maxBytes - transfer.body.size())
            {
                transfer.tooLong = true;
                return 0;   // ends the transfer with a write error
            }

            transfer.body.append (data, bytes);
            return bytes;
        }

        CURLM* asMulti (void* handle)
        {
            return static_cast<CURLM*> (handle);
        }

        // curl_global_init runs once per process, however many requests are made.
        void initialiseLibrary()
        {
            static std::once_flag once;
            std::call_once (once, [] { curl_global_init (CURL_GLOBAL_DEFAULT); });
        }
    }

    UpdateServiceRequest::UpdateServiceRequest (Limits limitsToUse)
        : limits (limitsToUse)
    {
        initialiseLibrary();
        // May be null; every fetch then returns nothing, and cancel only sets the flag.
        multi = curl_multi_init();
    }

    UpdateServiceRequest::~UpdateServiceRequest()
    {
        if (multi != nullptr)
            curl_multi_cleanup (asMulti (multi));
    }

    juce::String UpdateServiceRequest::getIndexUrl()
    {
        return juce::URL (platform::settings::updateServiceRoot() + "softwareupdate/api/v1_0_0_0/products/index.ashx")
            .withParameter ("c", "BX")
            .toString (true);
    }

    void UpdateServiceRequest::cancel()
    {
        // The flag is set before the wake, so the woken loop sees it on its next test.
        cancelled = true;

        if (multi != nullptr)
            curl_multi_wakeup (asMulti (multi));
    }

    std::optional<std::string> UpdateServiceRequest::fetch (const juce::String& url)
    {
        lastStatus = 0;

        if (multi == nullptr || cancelled)
            return std::nullopt;

        const std::unique_ptr<CURL, EasyHandleDeleter> easy (curl_easy_init());

        if (easy == nullptr)
            return std::nullopt;

        Transfer transfer;
        transfer.maxBytes = limits.maxBytes;

        auto* const handle = easy.get();
        const auto timeoutMs = (long) limits.timeout.count();

        // Any option that fails abandons the fetch. MAXFILESIZE_LARGE lets libcurl refuse an
        // answer whose announced size passes the bound, while appendBody still bounds answers that
        // announce none.
        const bool configured =
            curl_easy_setopt (handle, CURLOPT_URL, url.toRawUTF8()) == CURLE_OK
            && curl_easy_setopt (handle, CURLOPT_HTTPGET, 1L) == CURLE_OK
            && curl_easy_setopt (handle, CURLOPT_NOSIGNAL, 1L) == CURLE_OK
            && curl_easy_setopt (handle, CURLOPT_PROTOCOLS_STR, "http,https") == CURLE_OK
            && curl_easy_setopt (handle, CURLOPT_REDIR_PROTOCOLS_STR, "http,https") == CURLE_OK
            && curl_easy_setopt (handle, CURLOPT_FOLLOWLOCATION, 1L) == CURLE_OK
            && curl_easy_setopt (handle, CURLOPT_MAXREDIRS, maxRedirects) == CURLE_OK
            && curl_easy_setopt (handle, CURLOPT_CONNECTTIMEOUT_MS, timeoutMs) == CURLE_OK
            && curl_easy_setopt (handle, CURLOPT_TIMEOUT_MS, timeoutMs) == CURLE_OK
            && curl_easy_setopt (handle, CURLOPT_MAXFILESIZE_LARGE, (curl_off_t) limits.maxBytes) == CURLE_OK
            && curl_easy_setopt (handle, CURLOPT_WRITEFUNCTION, appendBody) == CURLE_OK
            && curl_easy_setopt (handle, CURLOPT_WRITEDATA, &transfer) == CURLE_OK;

        if (! configured || curl_multi_add_handle (asMulti (multi), handle) != CURLM_OK)
            return std::nullopt;

        auto result = CURLE_OK;
        bool done = false;

        while (! cancelled)
        {
            int running = 0;

            if (curl_multi_perform (asMulti (multi), &running) != CURLM_OK)
            {
                result = CURLE_FAILED_INIT;
                break;
            }

            int queued = 0;

            // Every queued message is drained, but only this handle's completion sets done and
            // takes its result.
            while (const auto* message = curl_multi_info_read (asMulti (multi), &queued))
            {
                if (message->msg == CURLMSG_DONE && message->easy_handle == handle)
                {
                    result = message->data.result;
                    done = true;
                }
            }

            // No handle running without a completion message leaves done false, so the fetch
            // returns nothing.
            if (done || running == 0)
                break;

            // cancel() wakes this at once.
            if (curl_multi_poll (asMulti (multi), nullptr, 0, pollIntervalMs, nullptr) != CURLM_OK)
            {
                result = CURLE_FAILED_INIT;
                break;
            }
        }

        // Removed from the multi handle before the deleter frees it when fetch returns.
        curl_multi_remove_handle (asMulti (multi), handle);

        long status = 0;
        curl_easy_getinfo (handle, CURLINFO_RESPONSE_CODE, &status);
        lastStatus = (int) status;

        // An error status is not a failure here: a 404 whose body arrives whole is returned, with
        // 404 in lastStatus.
        if (cancelled || ! done || result != CURLE_OK || transfer.tooLong)
            return std::nullopt;

        return std::move (transfer.body);
    }
}
