#include "platform/InstanceHandover.h"
#include "platform/SystemFolders.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <string>
#include <optional>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace platform
{
    namespace
    {
        using Clock = std::chrono::steady_clock;

        // A Unix socket address holds 107 bytes of path. A longer path (a long
        // runtime folder or home) is reached through a descriptor of its folder
        // instead, so the socket stays in the user's own folder.
        class SocketAddress final
        {
        public:
            explicit SocketAddress (const juce::File& file)
            {
                address.sun_family = AF_UNIX;
                auto path = file.getFullPathName().toStdString();

                if (path.size() >= sizeof (address.sun_path))
                {
                    folder = ::open (file.getParentDirectory().getFullPathName().toRawUTF8(),
                                     O_PATH | O_DIRECTORY | O_CLOEXEC);

                    if (folder < 0)
                    {
                        error = errno;
                        return;
                    }

                    path = "/proc/self/fd/" + std::to_string (folder) + "/" + file.getFileName().toStdString();

                    if (path.size() >= sizeof (address.sun_path))
                    {
                        error = ENAMETOOLONG;
                        return;
                    }
                }

                std::memcpy (address.sun_path, path.c_str(), path.size() + 1);
                valid = true;
            }

            ~SocketAddress()
            {
                if (folder >= 0)
                    ::close (folder);
            }

            bool isValid() const noexcept { return valid; }
            int getError() const noexcept { return error; }
            const char* path() const noexcept { return address.sun_path; }
            const sockaddr* get() const noexcept { return reinterpret_cast<const sockaddr*> (&address); }
            static constexpr socklen_t size() noexcept { return sizeof (sockaddr_un); }

        private:
            sockaddr_un address {};
            int folder = -1;
            int error = 0;
            bool valid = false;

            JUCE_DECLARE_NON_COPYABLE (SocketAddress)
        };

        int millisecondsUntil (Clock::time_point deadline)
        {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds> (deadline - Clock::now()).count();
            return (int) std::clamp<decltype (left)> (left, 0, INT_MAX);
        }

        // True when fd is ready for the events before the deadline, and before
        // anything arrives on wakeFd (when one is given).
        bool waitFor (int fd, short events, Clock::time_point deadline, int wakeFd = -1)
        {
            for (;;)
            {
                pollfd watched[2] { { fd, events, 0 }, { wakeFd, POLLIN, 0 } };
                const auto result = ::poll (watched, wakeFd >= 0 ? 2 : 1, millisecondsUntil (deadline));

                if (result < 0 && errno == EINTR)
                    continue;

                if (result <= 0 || (wakeFd >= 0 && watched[1].revents != 0))
                    return false;

                return watched[0].revents != 0;
            }
        }

        bool writeAll (int fd, const void* data, size_t size, Clock::time_point deadline)
        {
            auto* bytes = static_cast<const char*> (data);

            while (size > 0)
            {
                const auto written = ::send (fd, bytes, size, MSG_NOSIGNAL | MSG_DONTWAIT);

                if (written > 0)
                {
                    bytes += written;
                    size -= (size_t) written;
                    continue;
                }

                if (written < 0 && errno == EINTR)
                    continue;

                if (written < 0 && (errno == EAGAIN || errno == EWOULDBLOCK) && waitFor (fd, POLLOUT, deadline))
                    continue;

                return false;
            }

            return true;
        }

        // Every byte before the deadline, or false: a peer that trickles gets no
        // more time than one that sends at once.
        bool readAll (int fd, void* data, size_t size, Clock::time_point deadline, int wakeFd)
        {
            auto* bytes = static_cast<char*> (data);

            while (size > 0)
            {
                const auto got = ::recv (fd, bytes, size, MSG_DONTWAIT);

                if (got > 0)
                {
                    bytes += got;
                    size -= (size_t) got;
                    continue;
                }

                if (got < 0 && errno == EINTR)
                    continue;

                if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK) && waitFor (fd, POLLIN, deadline, wakeFd))
                    continue;

                return false;
            }

            return true;
        }

        bool peerIsThisUser (int fd)
        {
            ucred credentials {};
            socklen_t length = sizeof (credentials);
            return ::getsockopt (fd, SOL_SOCKET, SO_PEERCRED, &credentials, &length) == 0
                   && credentials.uid == ::getuid();
        }

        // Reads one hand-over: a 4-byte big-endian length, then that many bytes of
        // UTF-8. Anything else, or anything slower than the deadline, is dropped.
        std::optional<juce::String> receiveCommandLine (int fd, int wakeFd)
        {
            const auto deadline = Clock::now() + std::chrono::milliseconds (InstanceHandover::receiveDeadlineMs);
            unsigned char header[4] {};

            if (! readAll (fd, header, sizeof (header), deadline, wakeFd))
                return {};

            const auto size = ((size_t) header[0] << 24) | ((size_t) header[1] << 16) | ((size_t) header[2] << 8)
                              | (size_t) header[3];

            if (size > InstanceHandover::maxCommandLineBytes)
                return {};

            juce::HeapBlock<char> text (size + 1, true);

            if (size > 0 && ! readAll (fd, text.get(), size, deadline, wakeFd))
                return {};

            // A launch that gave up waiting has shut its end and told its user
            // that nothing took its command line: it must not be acted on.
            const char acknowledgement = 'k';

            if (::send (fd, &acknowledgement, 1, MSG_NOSIGNAL | MSG_DONTWAIT) != 1)
                return {};

            // Invalid UTF-8 is replaced rather than trusted.
            return juce::String (juce::CharPointer_UTF8 (text.get()), juce::CharPointer_UTF8 (text.get() + size));
        }
    }

    InstanceHandover::InstanceHandover (const juce::String& nameToUse, juce::File folder)
        : name (nameToUse)
    {
        const auto folders = folder == juce::File() ? getDefaultFolders() : juce::Array<juce::File> (folder);
        const auto safeName = name.toLowerCase()
                                  .replaceCharacters (" /\\", "---")
                                  .retainCharacters ("abcdefghijklmnopqrstuvwxyz0123456789-_.");

        for (const auto& each : folders)
            sockets.add (each.getChildFile (safeName + ".sock"));

        if (! sockets.isEmpty())
            socketFile = sockets.getFirst();
    }

    InstanceHandover::~InstanceHandover()
    {
        stop();
    }

    juce::File InstanceHandover::getDefaultFolder()
    {
        return getUserRuntimeFolder();
    }

    juce::Array<juce::File> InstanceHandover::getDefaultFolders()
    {
        return getUserRuntimeFolders();
    }

    juce::String InstanceHandover::joinCommandLine (int argc, const char* const* argv)
    {
        juce::String joined;

        for (int i = 1; i < argc; ++i)
        {
            const auto argument = juce::String (juce::CharPointer_UTF8 (argv[i]));
            joined << (argument.containsChar (' ') && ! argument.isQuotedString() ? argument.quoted ('"') : argument)
                   << ' ';
        }

        return joined.trim();
    }

    InstanceHandover::Delivery InstanceHandover::sendTo (const juce::File& socket, const juce::String& commandLine,
                                                         Clock::time_point deadline)
    {
        const SocketAddress address (socket);

        if (! address.isValid())
            return Delivery::failed;

        const int fd = ::socket (AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);

        if (fd < 0)
            return Delivery::failed;

        auto delivery = Delivery::failed;

        if (::connect (fd, address.get(), address.size()) == 0 && peerIsThisUser (fd))
        {
            const auto utf8 = commandLine.toStdString();
            const auto size = std::min (utf8.size(), maxCommandLineBytes);
            const unsigned char header[4] { (unsigned char) (size >> 24), (unsigned char) (size >> 16),
                                            (unsigned char) (size >> 8), (unsigned char) size };

            if (writeAll (fd, header, sizeof (header), deadline) && writeAll (fd, utf8.data(), size, deadline))
            {
                for (;;)
                {
                    char acknowledgement = 0;
                    const auto got = ::recv (fd, &acknowledgement, 1, MSG_DONTWAIT);

                    if (got == 1)
                    {
                        delivery = acknowledgement == 'k' ? Delivery::delivered : Delivery::failed;
                        break;
                    }

                    if (got < 0 && errno == EINTR)
                        continue;

                    // Closed without an answer: the instance went away before reading it.
                    if (got == 0 || (errno != EAGAIN && errno != EWOULDBLOCK))
                        break;

                    // No answer by the deadline. Once reading is shut, the running
                    // instance can no longer answer and drops the line; an answer
                    // that came just before still counts.
                    if (! waitFor (fd, POLLIN, deadline))
                    {
                        ::shutdown (fd, SHUT_RD);
                        const auto late = ::recv (fd, &acknowledgement, 1, MSG_DONTWAIT);
                        delivery = late == 1 && acknowledgement == 'k' ? Delivery::delivered : Delivery::unanswered;
                        break;
                    }
                }
            }
        }

        ::close (fd);
        return delivery;
    }

    bool InstanceHandover::bindSocket()
    {
        const SocketAddress address (socketFile);

        if (! address.isValid())
            return false;

        // Nobody holds the lock, so whatever is at the path was left by an
        // instance that is gone.
        ::unlink (address.path());

        listenSocket = ::socket (AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);

        if (listenSocket < 0)
            return false;

        const auto previousMask = ::umask (0077);
        const bool bound = ::bind (listenSocket, address.get(), address.size()) == 0;
        ::umask (previousMask);

        struct stat info
        {};

        if (! bound || ::listen (listenSocket, 16) != 0 || ::lstat (address.path(), &info) != 0)
        {
            ::close (std::exchange (listenSocket, -1));
            return false;
        }

        socketDevice = info.st_dev;
        socketInode = info.st_ino;
        return true;
    }

    InstanceHandover::Outcome InstanceHandover::claim (const juce::String& commandLine)
    {
        if (lockFile >= 0)
            return Outcome::firstInstance;

        const auto outcome = claimOnce (commandLine);

        // Running alone means a second hub for every sign-in redirect: say so.
        if (outcome == Outcome::unavailable)
            std::fprintf (stderr, "%s: no hand-over between launches (%s)\n", name.toRawUTF8(), problem.toRawUTF8());

        if (outcome == Outcome::notTaken)
            std::fprintf (stderr, "%s: the running instance did not take this launch's command line (%s)\n",
                          name.toRawUTF8(), problem.toRawUTF8());

        return outcome;
    }

    InstanceHandover::Outcome InstanceHandover::claimOnce (const juce::String& commandLine)
    {
        const auto unavailable = [this] (const juce::String& why, int error = 0)
        {
            problem = why + (error != 0 ? ": " + juce::String (std::strerror (error)) : juce::String());
            return Outcome::unavailable;
        };

        problem = {};

        if (socketFile == juce::File())
            return unavailable ("no private runtime folder");

        if (const SocketAddress address (socketFile); ! address.isValid())
            return unavailable ("no socket address for " + socketFile.getFullPathName(), address.getError());

        const auto deadline = Clock::now() + std::chrono::milliseconds (handOverDeadlineMs);

        for (;;)
        {
            // The locks taken so far, of places where no instance runs.
            std::vector<int> held;
            const auto release = [&held]
            {
                for (const auto fd : held)
                    ::close (fd);

                held.clear();
            };

            std::optional<juce::File> running;

            for (int i = 0; i < sockets.size() && ! running.has_value(); ++i)
            {
                const auto lockPath = sockets[i].withFileExtension ("lock").getFullPathName();
                const auto listensHere = i == 0;

                // Made only where this process would listen: elsewhere, no lock
                // file means that no instance ever ran there. Whatever else
                // stands at the path must not hold the launch up.
                const int fd = ::open (lockPath.toRawUTF8(),
                                       (listensHere ? O_CREAT | O_RDWR : O_RDONLY) | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK,
                                       0600);

                if (fd < 0)
                {
                    if (! listensHere)
                        continue;

                    const auto error = errno;
                    return unavailable ("cannot open " + lockPath, error);
                }

                // The running instance holds its lock for its whole life; the
                // system lets go of it when that instance ends, however it ends.
                if (::flock (fd, LOCK_EX | LOCK_NB) == 0)
                {
                    held.push_back (fd);
                    continue;
                }

                const auto lockError = errno;
                ::close (fd);

                if (lockError == EWOULDBLOCK)
                    running = sockets[i];
                else if (listensHere)
                    return unavailable ("cannot lock " + lockPath, lockError);
            }

            if (! running.has_value())
            {
                lockFile = held.front();
                held.erase (held.begin());
                release();

                if (bindSocket())
                    return Outcome::firstInstance;

                const auto error = errno;
                ::close (std::exchange (lockFile, -1));
                return unavailable ("cannot listen on " + socketFile.getFullPathName(), error);
            }

            // A later place may be taken while this one is held: let go of them
            // all, so that an instance can start while this launch waits.
            release();

            switch (sendTo (*running, commandLine, deadline))
            {
                case Delivery::delivered:
                    return Outcome::handedOver;
                case Delivery::unanswered:
                    problem = "no answer within " + juce::String (handOverDeadlineMs / 1000) + " s";
                    return Outcome::notTaken;
                case Delivery::failed:
                    break;
            }

            // The running instance is still starting or already stopping.
            if (Clock::now() >= deadline)
                return unavailable ("the running instance does not answer");

            std::this_thread::sleep_for (std::chrono::milliseconds (20));
        }
    }

    void InstanceHandover::listen (std::function<void (const juce::String&)> onCommandLine)
    {
        if (listenSocket < 0 || acceptor.joinable())
            return;

        if (::pipe2 (wakePipe, O_CLOEXEC) != 0)
            return;

        callback = std::move (onCommandLine);
        acceptor = std::thread ([this] { acceptLoop(); });
    }

    void InstanceHandover::acceptLoop()
    {
        for (;;)
        {
            pollfd watched[2] { { listenSocket, POLLIN, 0 }, { wakePipe[0], POLLIN, 0 } };

            if (::poll (watched, 2, -1) < 0)
            {
                if (errno == EINTR)
                    continue;

                return;
            }

            if (watched[1].revents != 0)
                return;

            const int connection = ::accept4 (listenSocket, nullptr, nullptr, SOCK_CLOEXEC);

            if (connection < 0)
                continue;

            if (peerIsThisUser (connection))
                if (const auto commandLine = receiveCommandLine (connection, wakePipe[0]))
                    callback (*commandLine);

            ::close (connection);
        }
    }

    void InstanceHandover::stop()
    {
        if (acceptor.joinable())
        {
            const char wake = 0;
            [[maybe_unused]] const auto written = ::write (wakePipe[1], &wake, 1);
            acceptor.join();
        }

        for (auto& fd : wakePipe)
            if (fd >= 0)
                ::close (std::exchange (fd, -1));

        if (listenSocket >= 0)
        {
            ::close (std::exchange (listenSocket, -1));

            // Only while the path is still this instance's socket: removing another
            // instance's would leave it running unreachable.
            const auto path = socketFile.getFullPathName();
            struct stat info
            {};

            if (::lstat (path.toRawUTF8(), &info) == 0 && info.st_dev == socketDevice && info.st_ino == socketInode)
                ::unlink (path.toRawUTF8());
        }

        // After the socket is gone, so that the next instance finds a clean place.
        if (lockFile >= 0)
            ::close (std::exchange (lockFile, -1));
    }
}
