#include "platform/InstanceHandover.h"
#include "platform/SystemFolders.h"

#include <cerrno>
#include <cstring>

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
        constexpr int ioTimeoutMs = 5000;

        bool fillAddress (const juce::File& file, sockaddr_un& address)
        {
            const auto path = file.getFullPathName().toStdString();
            std::memset (&address, 0, sizeof (address));
            address.sun_family = AF_UNIX;

            if (path.size() >= sizeof (address.sun_path))
                return false;

            std::memcpy (address.sun_path, path.c_str(), path.size() + 1);
            return true;
        }

        void setTimeouts (int fd)
        {
            timeval timeout { ioTimeoutMs / 1000, (ioTimeoutMs % 1000) * 1000 };
            ::setsockopt (fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof (timeout));
            ::setsockopt (fd, SOL_SOCKET, SO_SNDTIMEO, &timeout, sizeof (timeout));
        }

        bool writeAll (int fd, const void* data, size_t size)
        {
            auto* bytes = static_cast<const char*> (data);

            while (size > 0)
            {
                const auto written = ::send (fd, bytes, size, MSG_NOSIGNAL);

                if (written <= 0)
                {
                    if (written < 0 && errno == EINTR)
                        continue;

                    return false;
                }

                bytes += written;
                size -= (size_t) written;
            }

            return true;
        }

        bool readAll (int fd, void* data, size_t size)
        {
            auto* bytes = static_cast<char*> (data);

            while (size > 0)
            {
                const auto got = ::recv (fd, bytes, size, 0);

                if (got <= 0)
                {
                    if (got < 0 && errno == EINTR)
                        continue;

                    return false;
                }

                bytes += got;
                size -= (size_t) got;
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
        // UTF-8. Anything else is dropped.
        std::optional<juce::String> receiveCommandLine (int fd)
        {
            unsigned char header[4] {};

            if (! readAll (fd, header, sizeof (header)))
                return {};

            const auto size = ((size_t) header[0] << 24) | ((size_t) header[1] << 16) | ((size_t) header[2] << 8)
                              | (size_t) header[3];

            if (size > InstanceHandover::maxCommandLineBytes)
                return {};

            juce::HeapBlock<char> text (size + 1, true);

            if (size > 0 && ! readAll (fd, text.get(), size))
                return {};

            const char acknowledgement = 'k';
            writeAll (fd, &acknowledgement, 1);

            // Invalid UTF-8 is replaced rather than trusted.
            return juce::String (juce::CharPointer_UTF8 (text.get()), juce::CharPointer_UTF8 (text.get() + size));
        }

        class FolderLock
        {
        public:
            explicit FolderLock (const juce::File& file)
            {
                fd = ::open (file.getFullPathName().toRawUTF8(), O_CREAT | O_RDWR | O_CLOEXEC | O_NOFOLLOW, 0600);

                if (fd >= 0)
                    ::flock (fd, LOCK_EX);
            }

            ~FolderLock()
            {
                if (fd >= 0)
                    ::close (fd);
            }

        private:
            int fd = -1;
        };
    }

    InstanceHandover::InstanceHandover (const juce::String& name, juce::File folder)
    {
        if (folder == juce::File())
            folder = getDefaultFolder();

        const auto safeName = name.toLowerCase()
                                  .replaceCharacters (" /\\", "---")
                                  .retainCharacters ("abcdefghijklmnopqrstuvwxyz0123456789-_.");

        if (folder != juce::File())
            socketFile = folder.getChildFile (safeName + ".sock");
    }

    InstanceHandover::~InstanceHandover()
    {
        stop();
    }

    juce::File InstanceHandover::getDefaultFolder()
    {
        if (const auto runtime = juce::SystemStats::getEnvironmentVariable ("XDG_RUNTIME_DIR", {});
            runtime.startsWithChar ('/'))
        {
            struct stat info
            {};

            if (::lstat (runtime.toRawUTF8(), &info) == 0 && S_ISDIR (info.st_mode) && info.st_uid == ::getuid()
                && (info.st_mode & 0077) == 0)
                return juce::File (runtime);
        }

        const auto fallback = juce::File ("/tmp").getChildFile ("velm-quillon-" + juce::String ((int) ::getuid()));
        return ensurePrivateFolder (fallback) ? fallback : juce::File();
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

    bool InstanceHandover::sendTo (const juce::String& commandLine)
    {
        sockaddr_un address {};

        if (! fillAddress (socketFile, address))
            return false;

        const int fd = ::socket (AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);

        if (fd < 0)
            return false;

        setTimeouts (fd);
        bool delivered = false;

        if (::connect (fd, reinterpret_cast<const sockaddr*> (&address), sizeof (address)) == 0 && peerIsThisUser (fd))
        {
            const auto utf8 = commandLine.toStdString();
            const auto size = std::min (utf8.size(), maxCommandLineBytes);
            const unsigned char header[4] { (unsigned char) (size >> 24), (unsigned char) (size >> 16),
                                            (unsigned char) (size >> 8), (unsigned char) size };
            char acknowledgement = 0;

            delivered = writeAll (fd, header, sizeof (header)) && writeAll (fd, utf8.data(), size)
                        && readAll (fd, &acknowledgement, 1) && acknowledgement == 'k';
        }

        ::close (fd);
        return delivered;
    }

    InstanceHandover::Outcome InstanceHandover::claim (const juce::String& commandLine)
    {
        sockaddr_un address {};

        if (socketFile == juce::File() || ! fillAddress (socketFile, address))
            return Outcome::unavailable;

        // Two launches at once must not both decide they are first.
        const FolderLock folderLock (socketFile.withFileExtension ("lock"));

        if (sendTo (commandLine))
            return Outcome::handedOver;

        // Nobody answered: whatever socket file is left belongs to a hub that is gone.
        ::unlink (address.sun_path);

        listenSocket = ::socket (AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);

        if (listenSocket < 0)
            return Outcome::unavailable;

        const auto previousMask = ::umask (0077);
        const bool bound = ::bind (listenSocket, reinterpret_cast<const sockaddr*> (&address), sizeof (address)) == 0;
        ::umask (previousMask);

        if (! bound || ::listen (listenSocket, 8) != 0)
        {
            ::close (listenSocket);
            listenSocket = -1;
            return Outcome::unavailable;
        }

        return Outcome::firstInstance;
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

            setTimeouts (connection);

            if (peerIsThisUser (connection))
                if (const auto commandLine = receiveCommandLine (connection))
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
            ::unlink (socketFile.getFullPathName().toRawUTF8());
        }
    }
}
