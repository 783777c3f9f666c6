#include "platform/PosixFiles.h"

#include <cerrno>

#include <unistd.h>

namespace platform
{
    bool writeAll (int descriptor, const void* data, std::size_t size)
    {
        auto* bytes = static_cast<const char*> (data);

        while (size > 0)
        {
            const auto written = ::write (descriptor, bytes, size);

            if (written < 0 && errno == EINTR)
                continue;

            if (written <= 0)
                return false;

            bytes += written;
            size -= (std::size_t) written;
        }

        return true;
    }
}
