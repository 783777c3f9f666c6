#include "services/core/HttpServer.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstring>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace standin
{
    namespace
    {
        constexpr size_t maxHeaderBytes = 64 * 1024;
        constexpr size_t maxBodyBytes = 16 * 1024 * 1024;

        bool equalsIgnoringCase (const std::string& a, const std::string& b)
        {
            return a.size() == b.size()
                   && std::equal (a.begin(), a.end(), b.begin(),
                                  [] (char x, char y)
                                  { return std::tolower ((unsigned char) x) == std::tolower ((unsigned char) y); });
        }

        std::string trim (const std::string& text)
        {
            const auto first = text.find_first_not_of (" \t");

            if (first == std::string::npos)
                return {};

            return text.substr (first, text.find_last_not_of (" \t") - first + 1);
        }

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

        bool sendAll (int fd, const char* data, size_t size)
        {
            while (size > 0)
            {
                const auto sent = ::send (fd, data, size, MSG_NOSIGNAL);

                if (sent <= 0)
                {
                    if (sent < 0 && errno == EINTR)
                        continue;

                    return false;
                }

                data += sent;
                size -= (size_t) sent;
            }

            return true;
        }

        // Reads the request head and body. False on a malformed or oversized request.
        bool readRequest (int fd, Request& request)
        {
            std::string buffer;
            size_t headEnd = std::string::npos;
            char chunk[8192];

            while ((headEnd = buffer.find ("\r\n\r\n")) == std::string::npos)
            {
                if (buffer.size() > maxHeaderBytes)
                    return false;

                const auto got = ::recv (fd, chunk, sizeof (chunk), 0);

                if (got <= 0)
                {
                    if (got < 0 && errno == EINTR)
                        continue;

                    return false;
                }

                buffer.append (chunk, (size_t) got);
            }

            const auto head = buffer.substr (0, headEnd);
            auto body = buffer.substr (headEnd + 4);

            const auto lineEnd = head.find ("\r\n");
            const auto requestLine = head.substr (0, lineEnd);
            const auto firstBlank = requestLine.find (' ');
            const auto secondBlank = requestLine.find (' ', firstBlank + 1);

            if (firstBlank == std::string::npos || secondBlank == std::string::npos)
                return false;

            request.method = requestLine.substr (0, firstBlank);
            request.target = requestLine.substr (firstBlank + 1, secondBlank - firstBlank - 1);

            const auto question = request.target.find ('?');
            request.path = request.target.substr (0, question);
            request.query = question == std::string::npos ? std::string() : request.target.substr (question + 1);

            for (size_t start = lineEnd == std::string::npos ? head.size() : lineEnd + 2; start < head.size();)
            {
                auto end = head.find ("\r\n", start);

                if (end == std::string::npos)
                    end = head.size();

                const auto line = head.substr (start, end - start);

                if (const auto colon = line.find (':'); colon != std::string::npos)
                    request.headers.emplace_back (trim (line.substr (0, colon)), trim (line.substr (colon + 1)));

                start = end + 2;
            }

            size_t expected = 0;

            if (request.hasHeader ("Content-Length"))
            {
                const auto declared = std::strtoull (request.header ("Content-Length").c_str(), nullptr, 10);

                if (declared > maxBodyBytes)
                    return false;

                expected = (size_t) declared;
            }

            while (body.size() < expected)
            {
                const auto got = ::recv (fd, chunk, sizeof (chunk), 0);

                if (got <= 0)
                {
                    if (got < 0 && errno == EINTR)
                        continue;

                    return false;
                }

                body.append (chunk, (size_t) got);
            }

            body.resize (std::min (body.size(), expected));
            request.body = std::move (body);
            return true;
        }
    }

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

    QueryParameters Request::parameters() const
    {
        QueryParameters result;
        size_t start = 0;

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

        if (! contentType.empty())
            response.headers.emplace_back ("Content-Type", std::move (contentType));

        return response;
    }

    Response Response::json (int status, std::string body)
    {
        return text (status, std::move (body), "application/json; charset=utf-8");
    }

    Response Response::redirect (const std::string& location)
    {
        Response response;
        response.status = 302;
        response.headers.emplace_back ("Location", location);
        return response;
    }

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

    HttpServer::HttpServer() = default;

    HttpServer::~HttpServer()
    {
        stop();
    }

    void HttpServer::route (const std::string& method, const std::string& path, Handler handler)
    {
        const std::lock_guard<std::mutex> guard (lock);
        exactRoutes[{ method, path }] = std::move (handler);
    }

    void HttpServer::routePrefix (const std::string& method, const std::string& prefix, Handler handler)
    {
        const std::lock_guard<std::mutex> guard (lock);
        prefixRoutes.emplace_back (std::make_pair (method, prefix), std::move (handler));
        std::stable_sort (prefixRoutes.begin(), prefixRoutes.end(),
                          [] (const auto& a, const auto& b) { return a.first.second.size() > b.first.second.size(); });
    }

    bool HttpServer::start (int requestedPort)
    {
        if (listenSocket >= 0)
            return false;

        listenSocket = ::socket (AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);

        if (listenSocket < 0)
            return false;

        const int reuse = 1;
        ::setsockopt (listenSocket, SOL_SOCKET, SO_REUSEADDR, &reuse, sizeof (reuse));

        sockaddr_in address {};
        address.sin_family = AF_INET;
        address.sin_port = htons ((uint16_t) requestedPort);
        address.sin_addr.s_addr = htonl (INADDR_LOOPBACK);

        if (::bind (listenSocket, reinterpret_cast<sockaddr*> (&address), sizeof (address)) != 0
            || ::listen (listenSocket, 64) != 0)
        {
            ::close (listenSocket);
            listenSocket = -1;
            return false;
        }

        socklen_t length = sizeof (address);
        ::getsockname (listenSocket, reinterpret_cast<sockaddr*> (&address), &length);
        port = ntohs (address.sin_port);

        stopping = false;
        acceptor = std::thread ([this] { acceptLoop(); });
        return true;
    }

    void HttpServer::stop()
    {
        if (listenSocket < 0)
            return;

        {
            const std::lock_guard<std::mutex> guard (stopLock);
            stopping = true;
        }

        stopSignal.notify_all();
        ::shutdown (listenSocket, SHUT_RDWR);
        acceptor.join();
        ::close (listenSocket);
        listenSocket = -1;

        std::unique_lock<std::mutex> guard (connectionsLock);

        for (const auto fd : openSockets)
            ::shutdown (fd, SHUT_RDWR);

        connectionsIdle.wait (guard, [this] { return activeConnections == 0; });
    }

    std::string HttpServer::getRootUrl() const
    {
        return "http://127.0.0.1:" + std::to_string (port) + "/";
    }

    std::vector<Request> HttpServer::getRequests() const
    {
        const std::lock_guard<std::mutex> guard (lock);
        return requests;
    }

    void HttpServer::clearRequests()
    {
        const std::lock_guard<std::mutex> guard (lock);
        requests.clear();
    }

    bool HttpServer::sleepUnlessStopping (int ms)
    {
        std::unique_lock<std::mutex> guard (stopLock);
        return ! stopSignal.wait_for (guard, std::chrono::milliseconds (ms), [this] { return stopping.load(); });
    }

    void HttpServer::acceptLoop()
    {
        while (! stopping)
        {
            const int connection = ::accept4 (listenSocket, nullptr, nullptr, SOCK_CLOEXEC);

            if (connection < 0)
            {
                if (errno == EINTR || errno == ECONNABORTED)
                    continue;

                return;
            }

            const std::lock_guard<std::mutex> guard (connectionsLock);

            if (stopping)
            {
                ::close (connection);
                return;
            }

            openSockets.push_back (connection);
            ++activeConnections;
            std::thread ([this, connection] { serve (connection); }).detach();
        }
    }

    Handler HttpServer::findHandler (const Request& request) const
    {
        const std::lock_guard<std::mutex> guard (lock);

        if (const auto exact = exactRoutes.find ({ request.method, request.path }); exact != exactRoutes.end())
            return exact->second;

        for (const auto& [key, handler] : prefixRoutes)
            if (key.first == request.method && request.path.compare (0, key.second.size(), key.second) == 0)
                return handler;

        return {};
    }

    void HttpServer::serve (int connection)
    {
        timeval timeout { 10, 0 };
        ::setsockopt (connection, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof (timeout));
        ::setsockopt (connection, SOL_SOCKET, SO_SNDTIMEO, &timeout, sizeof (timeout));

        Request request;

        if (readRequest (connection, request))
        {
            {
                const std::lock_guard<std::mutex> guard (lock);
                requests.push_back (request);
            }

            Response response;

            if (const auto handler = findHandler (request))
                response = handler (request);
            else
                response = Response::text (404, "Not found\n");

            if (response.delayMs <= 0 || sleepUnlessStopping (response.delayMs))
            {
                const bool streamed = static_cast<bool> (response.producer);
                std::string head = "HTTP/1.1 " + std::to_string (response.status) + " "
                                   + (response.reason.empty() ? reasonPhrase (response.status) : response.reason)
                                   + "\r\n";

                for (const auto& [name, value] : response.headers)
                    head += name + ": " + value + "\r\n";

                if (response.sendContentLength)
                    head += "Content-Length: "
                            + std::to_string (streamed ? response.contentLength : (std::uint64_t) response.body.size())
                            + "\r\n";

                head += "Connection: close\r\n\r\n";

                if (sendAll (connection, head.data(), head.size()) && request.method != "HEAD")
                {
                    if (streamed)
                        response.producer ([this, connection] (const char* data, size_t size)
                                           { return ! stopping && sendAll (connection, data, size); });
                    else
                        sendAll (connection, response.body.data(), response.body.size());
                }
            }
        }

        ::shutdown (connection, SHUT_WR);

        {
            const std::lock_guard<std::mutex> guard (connectionsLock);
            openSockets.erase (std::remove (openSockets.begin(), openSockets.end(), connection), openSockets.end());
        }

        // Drain what the client still sends so the close does not reset the answer.
        char sink[1024];
        pollfd waiting { connection, POLLIN, 0 };

        while (::poll (&waiting, 1, 200) > 0 && ::recv (connection, sink, sizeof (sink), 0) > 0)
        {
        }

        ::close (connection);

        const std::lock_guard<std::mutex> guard (connectionsLock);

        if (--activeConnections == 0)
            connectionsIdle.notify_all();
    }
}
