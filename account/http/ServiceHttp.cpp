// The account service's HTTP module: the program's only user of cpprestsdk,
// loaded at the first request.
#include "account/http/ServiceHttp.h"

#include <cpprest/http_client.h>

#include <future>
#include <stdexcept>
#include <type_traits>

namespace
{
    using account::Cancellation;
    using account::http::Answer;
    using account::http::Call;

    // Cancels a request when the caller's cancellation is cancelled, and
    // leaves the caller's cancellation, which may serve many requests, when
    // the request is over.
    class RequestCancellation final
    {
    public:
        explicit RequestCancellation (const Cancellation& callerToUse)
            : caller (callerToUse)
        {
            auto target = source;
            registration = caller.onCancel ([target] { target.cancel(); });
        }

        ~RequestCancellation() { caller.removeCallback (registration); }

        RequestCancellation (const RequestCancellation&) = delete;
        RequestCancellation& operator= (const RequestCancellation&) = delete;

        pplx::cancellation_token_source& get() { return source; }

    private:
        Cancellation caller;
        pplx::cancellation_token_source source;
        std::uint64_t registration = 0;
    };

    Answer readAnswer (web::http::http_response response, std::size_t maxBytes, pplx::cancellation_token_source source)
    {
        Answer answer;
        answer.status = response.status_code();

        const auto& headers = response.headers();
        const auto type = headers.find (web::http::header_names::content_type);

        if (type != headers.end())
        {
            answer.hasContentType = true;
            answer.contentType = utility::conversions::to_utf8string (type->second);
        }

        utility::size64_t announced = 0;

        if (headers.match (web::http::header_names::content_length, announced) && announced > maxBytes)
        {
            source.cancel();
            throw std::runtime_error ("the answer is longer than its bound");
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
                throw std::runtime_error ("the answer is longer than its bound");
            }
        }

        return answer;
    }

    Answer send (const Call& call, const Cancellation& cancel)
    {
        RequestCancellation cancellation (cancel);
        auto& source = cancellation.get();

        web::http::http_request request (utility::conversions::to_string_t (call.method));

        for (const auto& [name, value] : call.headers)
            request.headers().add (utility::conversions::to_string_t (name), utility::conversions::to_string_t (value));

        web::http::client::http_client_config config;
        config.set_timeout (call.timeout);
        web::http::client::http_client client (web::uri (utility::conversions::to_string_t (call.url)), config);

        const auto maxBytes = call.maxBytes;
        auto task = client.request (request, source.get_token())
                        .then ([maxBytes, source] (web::http::http_response response)
                               { return readAnswer (std::move (response), maxBytes, source); });

        auto finished = std::make_shared<std::promise<void>>();
        auto done = finished->get_future();
        task.then ([finished] (pplx::task<Answer>) { finished->set_value(); });

        if (done.wait_until (call.deadline) == std::future_status::timeout)
            source.cancel();

        // Throws for a failure, a time-out and a cancellation alike.
        return task.get();
    }
}

extern "C" __attribute__ ((visibility ("default"))) bool
    quillon_account_http_send (const Call& call, const Cancellation& cancel, Answer& answer, std::string& failure)
{
    // Nothing thrown here may cross into the program. What a failure said is
    // not read: the library may share one exception object between its
    // threads, and the caller only needs to know that the request failed.
    try
    {
        if (cancel.isCancelled())
        {
            failure = "cancelled";
            return false;
        }

        // A retry late in its call is not sent at all.
        if (std::chrono::steady_clock::now() >= call.deadline)
        {
            failure = "the deadline has passed";
            return false;
        }

        answer = send (call, cancel);
        return true;
    }
    catch (...)
    {
        failure = "the request failed, was cancelled, timed out or was answered with too much";
    }

    return false;
}

// The program calls the entry point through this type.
static_assert (std::is_same_v<decltype (&quillon_account_http_send), account::http::SendFunction>);
