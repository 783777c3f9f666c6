/*
 * Opens the file without blocking and checks through fstat that it is a regular file no larger
 * than maxBytes. It then reads the file into a block that doubles as it fills, never past maxBytes
 * + 1 bytes. A file that grew after the check is still refused, because the extra byte shows it.
 */
#include "guarded/BoundedRead.h"

#include <cerrno>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform
{
    namespace
    {
        bool readAtMost (int fd, juce::int64 maxBytes, juce::MemoryBlock& bytes)
        {
            // One byte of room past maxBytes reveals a longer file: with maxBytes 10, reading an
            // 11th byte makes the final comparison fail.
            const auto limit = (size_t) maxBytes + 1;
            bytes.setSize (std::min<size_t> (limit, 64 * 1024));
            size_t size = 0;

            for (;;)
            {
                if (size == bytes.getSize())
                {
                    if (size >= limit)
                        break;

                    bytes.setSize (std::min (limit, size * 2));
                }

                const auto got = ::read (fd, static_cast<char*> (bytes.getData()) + size, bytes.getSize() - size);

                // A read interrupted by a signal is retried instead of counting as failure.
                if (got < 0 && errno == EINTR)
                    continue;

                if (got < 0)
                    return false;

                if (got == 0)
                    break;

                size += (size_t) got;
            }

            bytes.setSize (size);
            return (juce::int64) size <= maxBytes;
        }
    }

    std::optional<juce::MemoryBlock> readRegularFile (const juce::File& file, juce::int64 maxBytes)
    {
        if (maxBytes < 0)
            return std::nullopt;

        const int fd = ::open (file.getFullPathName().toRawUTF8(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);

        if (fd < 0)
            return std::nullopt;

        struct stat info
        {};

        juce::MemoryBlock bytes;
        const bool ok = ::fstat (fd, &info) == 0 && S_ISREG (info.st_mode) && info.st_size <= maxBytes
                        && readAtMost (fd, maxBytes, bytes);
        ::close (fd);

        if (! ok)
            return std::nullopt;

        return bytes;
    }
}
