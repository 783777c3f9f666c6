#pragma once

#include <cstddef>

namespace platform
{
    // Writes every byte to the descriptor, going on after interruptions and
    // short writes. False on any error.
    bool writeAll (int descriptor, const void* data, std::size_t size);
}
