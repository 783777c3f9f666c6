#include "tests/services/LoopbackClient.h"

#include <cerrno>
#include <chrono>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace testing_support
{
    // socket is -1 when creation fails, and connect then returns false without making a system
    // call.
    LoopbackClient::LoopbackClient()
        : socket (::socket (AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0))
    {
    }

    LoopbackClient::~LoopbackClient()
    {
        close();
    }

    bool LoopbackClient::connect (int port)
    {
        sockaddr_in address {};
        address.sin_family = AF_INET;
        // The port is narrowed to 16 bits in network byte order; for example, 8080 is stored as
        // the bytes 0x1F 0x90.
        address.sin_port = htons ((uint16_t) port);
        address.sin_addr.s_addr = htonl (INADDR_LOOPBACK);

        return socket >= 0 && ::connect (socket, reinterpret_cast<sockaddr*> (&address), sizeof (address)) == 0;
    }

    bool LoopbackClient::send (const std::string& bytes)
    {
        // ::send may write only part of the buffer, so the loop resumes from the count written so
        // far. MSG_NOSIGNAL turns a write to a closed peer into an error return instead of a
        // SIGPIPE that would end the test process. An interrupted call is retried, and any other
        // error or a zero-byte write returns false.
        for (size_t sent = 0; sent < bytes.size();)
        {
            const auto written = ::send (socket, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);

            if (written < 0 && errno == EINTR)
                continue;

            if (written <= 0)
                return false;

            sent += (size_t) written;
        }

        return true;
    }

    std::string LoopbackClient::readUntilClosed (int timeoutMs)
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds (timeoutMs);
        std::string received;
        char chunk[4096];

        while (socket >= 0)
        {
            // The time left is recomputed each round, so poll never waits past the one deadline
            // however many chunks arrive.
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds> (deadline - std::chrono::steady_clock::now())
                    .count();
            pollfd waiting { socket, POLLIN, 0 };

            if (left <= 0)
                break;

            // A poll timeout or error ends reading without setting closedByServer, which lets
            // callers tell a timeout from a hang-up. On EINTR the loop retries with whatever time
            // is then left.
            if (const auto ready = ::poll (&waiting, 1, (int) left); ready <= 0)
            {
                if (ready < 0 && errno == EINTR)
                    continue;

                break;
            }

            const auto got = ::recv (socket, chunk, sizeof (chunk), 0);

            if (got < 0 && errno == EINTR)
                continue;

            // recv returning 0 is the orderly end of the stream, and any error other than EINTR is
            // also counted as the server closing.
            if (got <= 0)
            {
                closedByServer = true;
                break;
            }

            received.append (chunk, (size_t) got);
        }

        return received;
    }

    void LoopbackClient::close()
    {
        if (socket >= 0)
            ::close (socket);

        // Resetting to -1 makes any later close, including the destructor's, do nothing.
        socket = -1;
    }

    std::string LoopbackClient::exchange (int port, const std::string& request, int timeoutMs)
    {
        LoopbackClient client;

        if (! client.connect (port) || ! client.send (request))
            return {};

        return client.readUntilClosed (timeoutMs);
    }

    std::string LoopbackClient::get (int port, const std::string& target, int timeoutMs)
    {
        return exchange (port, "GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n", timeoutMs);
    }
}
