#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

// A small HTTP/1.1 server for the local stand-in services. It writes exactly
// the headers a handler gives (no Content-Type unless asked for), so tests
// can answer the hub with missing or wrong content types, any status, a
// delay, or a large streamed body. Loopback only; one connection per
// request ("Connection: close"). A header whose name is not a plain token
// or whose value holds CR, LF or NUL, or a reason holding them, is never
// written: that answer becomes a 500. Connections are bounded (more wait in
// the listen backlog), a request must arrive whole within a few seconds, and
// stop() ends every connection at once.
namespace standin
{
    using QueryParameters = std::vector<std::pair<std::string, std::string>>;

    struct Request
    {
        std::string method;
        std::string target;                                         // as sent: path and query
        std::string path;                                           // without the query, not decoded
        std::string query;                                          // after "?", not decoded
        std::vector<std::pair<std::string, std::string>> headers;   // as sent, in order
        std::string body;

        // First header of that name, compared without case; empty when absent.
        std::string header (const std::string& name) const;
        bool hasHeader (const std::string& name) const;

        // The query's parameters in order, "+" and %-escapes decoded.
        QueryParameters parameters() const;
        std::string parameter (const std::string& name) const;
    };

    // Writes part of a streamed body; false when the client has gone or the
    // server is stopping.
    using BodyWriter = std::function<bool (const char* data, size_t size)>;

    struct Response
    {
        int status = 200;
        std::string reason;   // empty: the usual phrase for the status
        std::vector<std::pair<std::string, std::string>> headers;
        std::string body;
        int delayMs = 0;   // waited before anything is sent

        // Streamed body: contentLength announced, then the producer writes.
        std::function<void (const BodyWriter&)> producer;
        std::uint64_t contentLength = 0;

        bool sendContentLength = true;

        static Response text (int status, std::string body, std::string contentType = "text/plain; charset=utf-8");
        static Response json (int status, std::string body);
        static Response redirect (const std::string& location);
    };

    using Handler = std::function<Response (const Request&)>;

    std::string percentDecode (const std::string& text, bool plusIsBlank);
    std::string percentEncode (const std::string& text);

    class HttpServer final
    {
    public:
        HttpServer();
        ~HttpServer();

        HttpServer (const HttpServer&) = delete;
        HttpServer& operator= (const HttpServer&) = delete;

        // Exact path match (the query is not part of it). A later route for
        // the same method and path replaces the earlier one.
        void route (const std::string& method, const std::string& path, Handler handler);

        // Paths that start with the prefix, tried after the exact routes,
        // longest prefix first.
        void routePrefix (const std::string& method, const std::string& prefix, Handler handler);

        // Listens on 127.0.0.1; port 0 takes a free port. False when it cannot.
        bool start (int port = 0);
        void stop();

        int getPort() const noexcept { return port; }
        std::string getRootUrl() const;   // "http://127.0.0.1:PORT/"

        // Every request received so far, in order of arrival.
        std::vector<Request> getRequests() const;
        void clearRequests();

        // Waits up to ms for a delay or a stream to be cut short by stop().
        bool sleepUnlessStopping (int ms);
        bool isStopping() const noexcept { return stopping; }

        // Accepts that failed so far (out of descriptors, say); the
        // connection then stays queued for a later one.
        int getFailedAccepts() const noexcept { return failedAccepts; }

    private:
        // The sockets, the threads and the open connections; only while started.
        struct Engine;
        class Connection;

        Handler findHandler (const Request& request) const;
        void record (const Request& request);

        mutable std::mutex lock;
        std::map<std::pair<std::string, std::string>, Handler> exactRoutes;
        std::vector<std::pair<std::pair<std::string, std::string>, Handler>> prefixRoutes;
        std::vector<Request> requests;

        std::mutex stopLock;
        std::condition_variable stopSignal;
        std::atomic<bool> stopping { false };
        std::atomic<int> failedAccepts { 0 };

        int port = 0;
        std::unique_ptr<Engine> engine;
    };
}
