/*
 * Serves HTTP/1.1 on a loopback port for tests. An accept thread takes connections, and each
 * connection reads one request on its own strand and records it. A worker then runs the matching
 * route's handler and writes the answer back through that strand, after which the connection
 * half-closes, drains and ends. Routes are exact method-and-path pairs or prefixes tried longest
 * first, and all are looked up under the server's lock. stop() sets the stopping flag first, which
 * cuts delays, sends and drains short; the engine then wakes the accept thread, closes open
 * connections, waits for each to end and joins its threads.
 */
#include "services/core/HttpServer.h"
#include "services/core/WorkerPool.h"

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/strand.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/http/error.hpp>
#include <boost/beast/http/parser.hpp>
#include <boost/beast/http/read.hpp>
#include <boost/beast/http/string_body.hpp>

#include <algorithm>
#include <array>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <optional>
#include <system_error>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

namespace standin
{
    namespace
    {
        // The parser refuses a head over 64 KiB with 431 and a body over 16 MiB with 413 (see
        // refusalStatus).
        constexpr size_t maxHeaderBytes = 64 * 1024;
        constexpr size_t maxBodyBytes = 16 * 1024 * 1024;

        // Both sides are lowercased byte by byte, so "content-type" equals "Content-Type"; texts
        // of different lengths never match.
        bool equalsIgnoringCase (const std::string& a, const std::string& b)
        {
            return a.size() == b.size()
                   && std::equal (a.begin(), a.end(), b.begin(),
                                  [] (char x, char y)
                                  { return std::tolower ((unsigned char) x) == std::tolower ((unsigned char) y); });
        }

        // Used only when the handler gave no reason of its own; an unlisted code such as 418 gets
        // the generic "Status".
        const char* reasonPhrase (int status)
        {
            switch (status)
            {
                case 200:
                    return "OK";
                case 201:
                    return "Created";
                case 204:
                    return "No Content";
                case 301:
                    return "Moved Permanently";
                case 302:
                    return "Found";
                case 303:
                    return "See Other";
                case 400:
                    return "Bad Request";
                case 401:
                    return "Unauthorized";
                case 403:
                    return "Forbidden";
                case 404:
                    return "Not Found";
                case 405:
                    return "Method Not Allowed";
                case 413:
                    return "Payload Too Large";
                case 431:
                    return "Request Header Fields Too Large";
                case 500:
                    return "Internal Server Error";
                case 502:
                    return "Bad Gateway";
                case 503:
                    return "Service Unavailable";
                default:
                    return "Status";
            }
        }

        namespace net = boost::asio;
        namespace http = boost::beast::http;
        using tcp = net::ip::tcp;
        using ErrorCode = boost::system::error_code;
        using Strand = net::strand<net::io_context::executor_type>;

        // More connections wait in the listen backlog until one ends; each
        // one has at most one handler running, so the handler threads are
        // bounded by the same number.
        constexpr size_t maxConnections = 64;
        // These threads only run socket reads and writes on the strands and never wait on a
        // handler.
        constexpr int ioThreadCount = 2;

        // A client has this long to send its whole request.
        constexpr auto requestTimeout = std::chrono::seconds (5);
        // ... and to take each part of the answer.
        constexpr auto writeTimeout = std::chrono::seconds (10);
        // After the answer, what the client still sends is read (so closing
        // does not reset the answer), for a short while only.
        constexpr auto drainIdle = std::chrono::milliseconds (200);
        // drainLimit caps the whole drain and drainIdle caps each wait for more data, so a client
        // sending a byte every 100 ms is still cut off after one second.
        constexpr auto drainLimit = std::chrono::seconds (1);
        // After accept fails (out of descriptors, say), wait this long.
        constexpr int acceptBackoffMs = 100;

        // A header name must be a non-empty run of letters, digits and the listed punctuation; a
        // colon, blank or line break fails.
        bool isToken (const std::string& text)
        {
            static const std::string punctuation ("!#$%&'*+-.^_`|~");

            return ! text.empty()
                   && std::all_of (text.begin(), text.end(),
                                   [] (char c) {
                                       return std::isalnum ((unsigned char) c)
                                              || punctuation.find (c) != std::string::npos;
                                   });
        }

        bool isSafeText (const std::string& text)
        {
            // The explicit length 3 keeps the NUL in the set, which a plain literal would end
            // before.
            return text.find_first_of (std::string ("\r\n\0", 3)) == std::string::npos;
        }

        // The answer's head exactly as the handler gave it; nothing when a
        // part of it would end a line early and so let its text make headers.
        std::optional<std::string> makeHead (const Response& response)
        {
            // A handler's own reason is used as given; if it or any header value holds CR, LF or
            // NUL, the result is empty and respond falls back to a 500.
            const std::string reason = response.reason.empty() ? reasonPhrase (response.status) : response.reason;

            if (! isSafeText (reason))
                return std::nullopt;

            std::string head = "HTTP/1.1 " + std::to_string (response.status) + " " + reason + "\r\n";

            for (const auto& [name, value] : response.headers)
            {
                if (! isToken (name) || ! isSafeText (value))
                    return std::nullopt;

                head += name + ": " + value + "\r\n";
            }

            // With a producer the body is streamed, so the declared contentLength is sent rather
            // than the body's size; with sendContentLength off no length is sent and the client
            // reads until the close.
            if (response.sendContentLength)
                head +=
                    "Content-Length: "
                    + std::to_string (response.producer ? response.contentLength : (std::uint64_t) response.body.size())
                    + "\r\n";

            // Every answer ends its connection, so a connection carries exactly one request.
            return head + "Connection: close\r\n\r\n";
        }

        Request makeRequest (http::request<http::string_body>&& message)
        {
            Request request;
            request.method = std::string (message.method_string());
            request.target = std::string (message.target());

            // Splits at the first '?': "/oauth/token?code=x" gives path "/oauth/token" and query
            // "code=x"; without a '?' the query is empty.
            const auto question = request.target.find ('?');
            request.path = request.target.substr (0, question);
            request.query = question == std::string::npos ? std::string() : request.target.substr (question + 1);

            // Header order and duplicates are kept as received.
            for (const auto& field : message)
                request.headers.emplace_back (std::string (field.name_string()), std::string (field.value()));

            request.body = std::move (message.body());
            return request;
        }

        // The answer to a request that could not be read; 0 for a client
        // that went away or stalled, which gets none.
        int refusalStatus (const ErrorCode& error)
        {
            // Errors outside beast's HTTP category, such as a timeout or a reset, and a stream
            // that ended before or inside the message, mean the client is gone, so no answer is
            // tried.
            if (error.category() != http::make_error_code (http::error::end_of_stream).category()
                || error == http::error::end_of_stream || error == http::error::partial_message)
                return 0;

            if (error == http::error::header_limit)
                return 431;

            if (error == http::error::body_limit)
                return 413;

            // Any other parse error, such as a malformed request line, is answered as the client's
            // fault.
            return 400;
        }
    }

    // The first match wins, ignoring case; a missing header and an empty one both give an empty
    // string, which hasHeader tells apart.
    std::string Request::header (const std::string& name) const
    {
        for (const auto& [key, value] : headers)
            if (equalsIgnoringCase (key, name))
                return value;

        return {};
    }

    bool Request::hasHeader (const std::string& name) const
    {
        return std::any_of (headers.begin(), headers.end(),
                            [&] (const auto& h) { return equalsIgnoringCase (h.first, name); });
    }

    // Splits the query at '&' and each pair at its first '=', decoding both sides with '+' read as
    // a blank: "a=1&&b" gives ("a","1") and ("b",""). Empty pairs are skipped, and repeated names
    // are all kept in order.
    QueryParameters Request::parameters() const
    {
        QueryParameters result;
        size_t start = 0;

        // The emptiness check keeps an empty query from yielding one empty pair; start passes the
        // size after the last pair, which ends the loop.
        while (start <= query.size() && ! query.empty())
        {
            auto end = query.find ('&', start);

            if (end == std::string::npos)
                end = query.size();

            const auto pair = query.substr (start, end - start);

            if (! pair.empty())
            {
                const auto equals = pair.find ('=');
                result.emplace_back (percentDecode (pair.substr (0, equals), true),
                                     equals == std::string::npos ? std::string()
                                                                 : percentDecode (pair.substr (equals + 1), true));
            }

            start = end + 1;
        }

        return result;
    }

    // The first value whose name matches exactly; an absent name and an empty value both give "".
    std::string Request::parameter (const std::string& name) const
    {
        for (const auto& [key, value] : parameters())
            if (key == name)
                return value;

        return {};
    }

    Response Response::text (int status, std::string body, std::string contentType)
    {
        Response response;
        response.status = status;
        response.body = std::move (body);

        // An empty contentType adds no Content-Type header at all.
        if (! contentType.empty())
            response.headers.emplace_back ("Content-Type", std::move (contentType));

        return response;
    }

    Response Response::json (int status, std::string body)
    {
        return text (status, std::move (body), "application/json; charset=utf-8");
    }

    // A 302 with an empty body; the location goes out as given, and makeHead refuses it if it
    // holds a line break.
    Response Response::redirect (const std::string& location)
    {
        Response response;
        response.status = 302;
        response.headers.emplace_back ("Location", location);
        return response;
    }

    // Only '%' followed by two hex digits is decoded: "%20" becomes a blank, while a lone or
    // cut-short "%2" is kept literally.
    std::string percentDecode (const std::string& text, bool plusIsBlank)
    {
        std::string result;
        result.reserve (text.size());

        for (size_t i = 0; i < text.size(); ++i)
        {
            const auto c = text[i];

            if (c == '%' && i + 2 < text.size() && std::isxdigit ((unsigned char) text[i + 1])
                && std::isxdigit ((unsigned char) text[i + 2]))
            {
                result += (char) std::stoi (text.substr (i + 1, 2), nullptr, 16);
                i += 2;
            }
            else
            {
                result += (plusIsBlank && c == '+') ? ' ' : c;
            }
        }

        return result;
    }

    // Keeps letters, digits and "-_.~" and writes every other byte as %XX in upper-case hex, so "a
    // b" becomes "a%20b".
    std::string percentEncode (const std::string& text)
    {
        static constexpr char hex[] = "0123456789ABCDEF";
        std::string result;

        for (const auto c : text)
        {
            const auto byte = (unsigned char) c;

            if (std::isalnum (byte) || c == '-' || c == '_' || c == '.' || c == '~')
                result += c;
            else
                result += { '%', hex[byte >> 4], hex[byte & 15] };
        }

        return result;
    }

    // Everything a started server owns. Connections are served by a small
    // fixed pool of threads running the io_context; handlers, which may wait
    // (delays, held or large streamed bodies), run on the worker pool.
    // Accepting has a thread of its own: accept4 takes SOCK_CLOEXEC (asio's
    // accept does not, and a program the tests start must not inherit a
    // connection), and its poll is level-triggered, so a connection that
    // waited while descriptors ran out is still seen afterwards.
    struct HttpServer::Engine final
    {
        explicit Engine (HttpServer& owner)
            : server (owner)
        {
        }
        ~Engine();

        bool listen (int requestedPort);
        void run();
        void shutDown();

        void acceptLoop();
        void adopt (int descriptor);
        void forget (Connection* connection);

        HttpServer& server;

        net::io_context io { ioThreadCount };
        // Keeps io.run() from returning while no connection is active; shutDown resets it only
        // after every connection has ended.
        net::executor_work_guard<net::io_context::executor_type> work { io.get_executor() };
        // Sized to the same cap the accept loop keeps; when run does not take a task, the request
        // is answered 503.
        WorkerPool workers { maxConnections };

        int listenSocket = -1;
        int wakeEvent = -1;   // tells the accepting thread to end
        int port = 0;
        std::thread acceptor;
        std::vector<std::thread> ioThreads;

        std::mutex connectionsLock;
        std::condition_variable connectionsChanged;
        // Keyed by raw pointer so that forget can erase by this. The weak_ptr keeps the map from
        // holding an ended connection alive, while still letting shutDown reach the live ones.
        std::map<Connection*, std::weak_ptr<Connection>> connections;
    };

    // One request and its answer. The socket is only touched on the
    // connection's strand; the handler's thread hands each write over to it
    // and waits for the outcome.
    class HttpServer::Connection final : public std::enable_shared_from_this<Connection>
    {
    public:
        Connection (Engine& owner, Strand connectionStrand, tcp::socket socket)
            : engine (owner),
              strand (std::move (connectionStrand)),
              stream (std::move (socket))
        {
        }

        void start()
        {
            // Even the first read starts on the strand, since every use of the socket happens
            // there.
            post ([self = shared_from_this()] { self->readRequest(); });
        }

        // From stop(): whatever the connection waits for ends now.
        void close()
        {
            // Closing through the strand makes pending reads and writes finish with an error.
            post ([self = shared_from_this()] { self->stream.close(); });

            // Notifying under sendLock means a worker in send either sees the stop before it waits
            // or is woken by this call.
            const std::lock_guard<std::mutex> guard (sendLock);
            sendDone.notify_all();
        }

    private:
        using Bytes = std::shared_ptr<const std::string>;

        template <typename Function>
        void post (Function&& function)
        {
            strand.post (std::forward<Function> (function), std::allocator<void>());
        }

        void readRequest()
        {
            // A fresh parser for each read, given its limits before reading starts.
            parser.emplace();
            parser->header_limit (maxHeaderBytes);
            parser->body_limit (maxBodyBytes);

            // The whole request, head and body, must arrive within requestTimeout; on expiry the
            // read fails with a timeout, and refusalStatus gives that client no answer.
            stream.expires_after (requestTimeout);
            http::async_read (stream, buffer, *parser,
                              [self = shared_from_this()] (ErrorCode error, size_t) { self->onRequest (error); });
        }

        void onRequest (ErrorCode error)
        {
            // Clears the read deadline so it cannot close the socket while a handler works.
            stream.expires_never();

            if (error)
            {
                // A stopping server answers nothing, not even a malformed request.
                if (const auto status = refusalStatus (error); status != 0 && ! engine.server.isStopping())
                    refuse (status);
                else
                    finish();

                return;
            }

            if (engine.server.isStopping())
            {
                finish();
                return;
            }

            auto request = makeRequest (parser->release());
            parser.reset();
            // Recorded before a worker is sought, so a request refused with 503 still shows in
            // getRequests.
            engine.server.record (request);

            // The task owns the request and a shared pointer to the connection. finish is posted
            // back to the strand once respond returns, whether the answer went out whole, cut
            // short or not at all.
            const bool taken = engine.workers.run (
                [self = shared_from_this(), request = std::move (request)]
                {
                    self->respond (request);
                    self->post ([self] { self->finish(); });
                });

            if (! taken)
                refuse (503);
        }

        // On a worker thread.
        void respond (const Request& request)
        {
            auto& server = engine.server;
            Response response;

            try
            {
                // An exception from the lookup or the handler becomes a 500, and no matching route
                // gives a 404.
                const auto handler = server.findHandler (request);
                response = handler ? handler (request) : Response::text (404, "Not found\n");
            }
            catch (...)
            {
                response = Response::text (500, "The handler failed.\n");
            }

            // A stop during the delay abandons the answer; the posted finish then ends the
            // connection without writing.
            if (response.delayMs > 0 && ! server.sleepUnlessStopping (response.delayMs))
                return;

            auto head = makeHead (response);

            if (! head.has_value())
            {
                // The replacement has the standard reason and one fixed header, so its head always
                // builds.
                response = Response::text (500, "The answer's head held a line break.\n");
                head = makeHead (response);
            }

            // HEAD gets the head, Content-Length included, but no body, and the producer is never
            // called.
            const bool withBody = request.method != "HEAD";

            if (! response.producer || ! withBody)
            {
                send (std::make_shared<const std::string> (*head + (withBody ? response.body : std::string())));
                return;
            }

            // With a producer the head goes first as a write of its own; if it fails, the producer
            // is skipped.
            if (! send (std::make_shared<const std::string> (std::move (*head))))
                return;

            try
            {
                // Each chunk is copied and written before the sink returns; the sink gives false
                // once the server stops or a write fails.
                response.producer (
                    [this, &server] (const char* data, size_t size)
                    { return ! server.isStopping() && send (std::make_shared<const std::string> (data, size)); });
            }
            catch (...)
            {
                // The answer is cut short; the client sees the connection end.
            }
        }

        // On a worker thread: writes on the strand and waits. False when the
        // client has gone, takes too long, or the server stops.
        bool send (Bytes bytes)
        {
            // Shared with the strand callback, which may still run after send has returned on a
            // stop.
            auto outcome = std::make_shared<std::optional<bool>>();   // under sendLock

            post (
                [self = shared_from_this(), bytes = std::move (bytes), outcome]() mutable
                {
                    self->writeAll (std::move (bytes), 0,
                                    [self, outcome] (bool written)
                                    {
                                        {
                                            const std::lock_guard<std::mutex> guard (self->sendLock);
                                            *outcome = written;
                                        }

                                        self->sendDone.notify_all();
                                    });
                });

            std::unique_lock<std::mutex> guard (sendLock);
            // Wakes on the write's outcome or, through close(), on a stop; a write still pending
            // at a stop may finish later on the strand.
            sendDone.wait (guard, [&] { return outcome->has_value() || engine.server.isStopping(); });
            // False when the wait ended on a stop before the write reported.
            return outcome->value_or (false);
        }

        // On the strand: writes bytes from offset on, then tells done.
        void writeAll (Bytes bytes, size_t offset, std::function<void (bool)> done)
        {
            // Reached once every byte is written; an empty buffer reports success at once.
            if (offset >= bytes->size())
            {
                stream.expires_never();
                done (true);
                return;
            }

            const auto* data = bytes->data() + offset;
            const auto size = bytes->size() - offset;

            // Each partial write gets its own writeTimeout, so a slow reader that keeps taking
            // bytes stays connected, while one that takes nothing for ten seconds does not.
            stream.expires_after (writeTimeout);
            stream.async_write_some (net::buffer (data, size),
                                     [self = shared_from_this(), bytes = std::move (bytes), offset,
                                      done = std::move (done)] (ErrorCode error, size_t written) mutable
                                     {
                                         if (error)
                                         {
                                             self->stream.expires_never();
                                             done (false);
                                             return;
                                         }

                                         // async_write_some may write fewer bytes than asked; the
                                         // next call goes on from the new offset, and the capture
                                         // keeps the buffer alive meanwhile.
                                         self->writeAll (std::move (bytes), offset + written, std::move (done));
                                     });
        }

        void refuse (int status)
        {
            // The refusal has an empty body and Content-Length 0; finish follows whether or not it
            // was written.
            writeAll (std::make_shared<const std::string> (*makeHead (Response::text (status, {}))), 0,
                      [self = shared_from_this()] (bool) { self->finish(); });
        }

        void finish()
        {
            // On a stop the socket closes at once; otherwise only the sending side shuts, so the
            // client sees the answer end while its leftover bytes are still read.
            if (engine.server.isStopping())
            {
                end();
                return;
            }

            ErrorCode ignored;
            // The result is ignored: a client already gone shows up as the drain read failing.
            stream.socket().shutdown (tcp::socket::shutdown_send, ignored);
            drainEnd = std::chrono::steady_clock::now() + drainLimit;
            drain();
        }

        void drain()
        {
            const auto left = drainEnd - std::chrono::steady_clock::now();

            if (left <= std::chrono::steady_clock::duration::zero())
            {
                end();
                return;
            }

            // Each read waits at most drainIdle and never past drainEnd.
            stream.expires_after (std::min<std::chrono::steady_clock::duration> (drainIdle, left));
            stream.async_read_some (net::buffer (sink.data(), sink.size()),
                                    [self = shared_from_this()] (ErrorCode error, size_t)
                                    {
                                        // An error includes the client's end of stream and the
                                        // read deadline passing; either one ends the connection.
                                        if (error || self->engine.server.isStopping())
                                            self->end();
                                        else
                                            self->drain();
                                    });
        }

        // May run more than once; the flag makes forget, and so the erase and notify, happen only
        // once.
        void end()
        {
            stream.close();

            if (! ended)
            {
                ended = true;
                engine.forget (this);
            }
        }

        Engine& engine;
        Strand strand;
        boost::beast::tcp_stream stream;
        boost::beast::flat_buffer buffer;
        std::optional<http::request_parser<http::string_body>> parser;
        // What the client sends while draining is read into here and discarded.
        std::array<char, 4096> sink {};
        std::chrono::steady_clock::time_point drainEnd;
        bool ended = false;

        std::mutex sendLock;
        std::condition_variable sendDone;
    };

    HttpServer::Engine::~Engine()
    {
        for (const auto descriptor : { listenSocket, wakeEvent })
            if (descriptor >= 0)
                ::close (descriptor);
    }

    bool HttpServer::Engine::listen (int requestedPort)
    {
        if (requestedPort < 0 || requestedPort > 65535)
            return false;

        // Non-blocking, so accept4 returns EAGAIN instead of blocking when poll woke but no
        // connection is pending.
        listenSocket = ::socket (AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        // The eventfd is the accept thread's second poll descriptor; writing to it makes poll
        // return.
        wakeEvent = ::eventfd (0, EFD_CLOEXEC | EFD_NONBLOCK);

        if (listenSocket < 0 || wakeEvent < 0)
            return false;

        // SO_REUSEADDR lets a new server bind a port an earlier one still holds in TIME_WAIT.
        const int reuse = 1;
        ::setsockopt (listenSocket, SOL_SOCKET, SO_REUSEADDR, &reuse, sizeof (reuse));

        sockaddr_in address {};
        address.sin_family = AF_INET;
        address.sin_port = htons ((uint16_t) requestedPort);
        address.sin_addr.s_addr = htonl (INADDR_LOOPBACK);

        if (::bind (listenSocket, reinterpret_cast<sockaddr*> (&address), sizeof (address)) != 0
            || ::listen (listenSocket, SOMAXCONN) != 0)
            return false;

        socklen_t length = sizeof (address);

        if (::getsockname (listenSocket, reinterpret_cast<sockaddr*> (&address), &length) != 0)
            return false;

        port = ntohs (address.sin_port);
        return true;
    }

    void HttpServer::Engine::run()
    {
        // std::thread throws std::system_error when a thread cannot start, which start catches.
        for (int i = 0; i < ioThreadCount; ++i)
            ioThreads.emplace_back ([this] { io.run(); });

        acceptor = std::thread ([this] { acceptLoop(); });
    }

    // Wakes the acceptor so nothing new is adopted, then closes the live connections and waits for
    // each to call forget. io stops only after that, because the connections' final handlers need
    // the io threads, and the workers stop last.
    void HttpServer::Engine::shutDown()
    {
        const std::uint64_t one = 1;

        if (::write (wakeEvent, &one, sizeof (one)) < 0)
        {
            // Only fails when the counter is already set, which wakes it too.
        }

        {
            // Taking the lock once after stopping is set means an accept thread between its
            // predicate check and its wait cannot miss the notify below.
            const std::lock_guard<std::mutex> guard (connectionsLock);
        }

        connectionsChanged.notify_all();

        if (acceptor.joinable())
            acceptor.join();

        // Collected under the lock but closed outside it, so connectionsLock is not held while
        // close takes sendLock.
        std::vector<std::shared_ptr<Connection>> open;

        {
            const std::lock_guard<std::mutex> guard (connectionsLock);

            for (const auto& entry : connections)
                if (auto connection = entry.second.lock())
                    open.push_back (std::move (connection));
        }

        for (const auto& connection : open)
            connection->close();

        open.clear();

        {
            std::unique_lock<std::mutex> guard (connectionsLock);
            // Each connection erases itself in end() after its last handler on the strand.
            connectionsChanged.wait (guard, [this] { return connections.empty(); });
        }

        work.reset();
        io.stop();

        for (auto& thread : ioThreads)
            if (thread.joinable())
                thread.join();

        workers.stop();
    }

    void HttpServer::Engine::acceptLoop()
    {
        pollfd watched[] = { { listenSocket, POLLIN, 0 }, { wakeEvent, POLLIN, 0 } };

        while (! server.isStopping())
        {
            {
                std::unique_lock<std::mutex> guard (connectionsLock);
                // At 64 connections the thread waits here, leaving new clients in the listen
                // backlog, until forget frees a place or the server stops.
                connectionsChanged.wait (guard,
                                         [this] { return server.isStopping() || connections.size() < maxConnections; });
            }

            if (server.isStopping())
                return;

            // poll waits without a time limit; a failure other than EINTR backs off before the
            // next try.
            if (::poll (watched, 2, -1) < 0)
            {
                if (errno != EINTR)
                    server.sleepUnlessStopping (acceptBackoffMs);

                continue;
            }

            // Any event on the wake descriptor ends the loop, even when a connection is also
            // ready.
            if (watched[1].revents != 0)
                return;

            if ((watched[0].revents & POLLIN) == 0)
                continue;

            const int descriptor = ::accept4 (listenSocket, nullptr, nullptr, SOCK_CLOEXEC);

            if (descriptor >= 0)
                adopt (descriptor);
            else if (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR && errno != ECONNABORTED)
            {
                ++server.failedAccepts;
                server.sleepUnlessStopping (acceptBackoffMs);   // EMFILE, ENFILE, ENOBUFS...: it stays queued
            }
        }
    }

    void HttpServer::Engine::adopt (int descriptor)
    {
        // The socket takes the strand as its executor, so every completion handler for it runs on
        // this connection's strand.
        Strand strand (io.get_executor());
        tcp::socket socket (strand);
        ErrorCode error;
        socket.assign (tcp::v4(), descriptor, error);

        // The socket does not own the descriptor when assign fails, so it is closed here.
        if (error)
        {
            ::close (descriptor);
            return;
        }

        // Small writes go out at once; a failure to set the option is ignored.
        socket.set_option (tcp::no_delay (true), error);
        auto connection = std::make_shared<Connection> (*this, strand, std::move (socket));

        {
            const std::lock_guard<std::mutex> guard (connectionsLock);

            // Checked under the same lock shutDown collects connections under, so a connection
            // adopted during a stop is either closed there or dropped here, its socket closing as
            // its last owner goes.
            if (server.isStopping())
                return;

            connections.emplace (connection.get(), connection);
        }

        // Started only after it is registered, so the forget in end() always finds its entry.
        connection->start();
    }

    void HttpServer::Engine::forget (Connection* connection)
    {
        {
            const std::lock_guard<std::mutex> guard (connectionsLock);
            connections.erase (connection);
        }

        connectionsChanged.notify_all();
    }

    HttpServer::HttpServer() = default;

    HttpServer::~HttpServer()
    {
        stop();
    }

    void HttpServer::route (const std::string& method, const std::string& path, Handler handler)
    {
        const std::lock_guard<std::mutex> guard (lock);
        // A later route with the same method and path replaces the earlier handler.
        exactRoutes[{ method, path }] = std::move (handler);
    }

    void HttpServer::routePrefix (const std::string& method, const std::string& prefix, Handler handler)
    {
        const std::lock_guard<std::mutex> guard (lock);
        prefixRoutes.emplace_back (std::make_pair (method, prefix), std::move (handler));
        // Longest prefix first, with equal lengths kept in registration order: with both
        // "/avatars/" and "/" routed for GET, "/avatars/x" reaches the "/avatars/" handler.
        std::stable_sort (prefixRoutes.begin(), prefixRoutes.end(),
                          [] (const auto& a, const auto& b) { return a.first.second.size() > b.first.second.size(); });
    }

    bool HttpServer::start (int requestedPort)
    {
        // A server already started refuses a second start.
        if (engine != nullptr)
            return false;

        // Cleared so a server stopped earlier can start again.
        stopping = false;
        auto created = std::make_unique<Engine> (*this);

        // On failure the new engine is dropped and its destructor closes what listen opened;
        // engine stays null, so stop then does nothing.
        if (! created->listen (requestedPort))
            return false;

        port = created->port;
        engine = std::move (created);

        try
        {
            engine->run();
        }
        catch (const std::system_error&)
        {
            // A thread failed to start; stop winds down the threads that did start.
            stop();
            return false;
        }

        return true;
    }

    void HttpServer::stop()
    {
        // Stopping a server never started, or stopping twice, does nothing.
        if (engine == nullptr)
            return;

        {
            const std::lock_guard<std::mutex> guard (stopLock);
            // Set under stopLock so a sleeper in sleepUnlessStopping cannot miss the notify below.
            stopping = true;
        }

        stopSignal.notify_all();
        // stopping is already set, so every waiting loop in the engine sees it when woken.
        engine->shutDown();
        engine.reset();
    }

    std::string HttpServer::getRootUrl() const
    {
        // Always the loopback address, since listen binds only there.
        return "http://127.0.0.1:" + std::to_string (port) + "/";
    }

    std::vector<Request> HttpServer::getRequests() const
    {
        const std::lock_guard<std::mutex> guard (lock);
        // A copy taken under the lock, so callers can read while requests keep arriving.
        return requests;
    }

    void HttpServer::clearRequests()
    {
        const std::lock_guard<std::mutex> guard (lock);
        requests.clear();
    }

    void HttpServer::record (const Request& request)
    {
        const std::lock_guard<std::mutex> guard (lock);
        requests.push_back (request);
    }

    bool HttpServer::sleepUnlessStopping (int ms)
    {
        std::unique_lock<std::mutex> guard (stopLock);
        // True when the full time passed, false as soon as the server stops, so callers can
        // abandon their work.
        return ! stopSignal.wait_for (guard, std::chrono::milliseconds (ms), [this] { return stopping.load(); });
    }

    Handler HttpServer::findHandler (const Request& request) const
    {
        // An exact route wins over any prefix; prefixes are tried longest first, and no match
        // gives an empty handler, which respond answers with 404.
        const std::lock_guard<std::mutex> guard (lock);

        if (const auto exact = exactRoutes.find ({ request.method, request.path }); exact != exactRoutes.end())
            return exact->second;

        for (const auto& [key, handler] : prefixRoutes)
            if (key.first == request.method && request.path.compare (0, key.second.size(), key.second) == 0)
                return handler;

        return {};
    }
}
