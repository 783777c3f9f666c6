#pragma once

#include <cstddef>
#include <cstdint>

namespace fuzzing
{
    // Parses the bytes as an update-service answer, loads the result into the
    // feed reader and reads every key of every index, as the hub would.
    void exerciseFeed (const std::uint8_t* data, std::size_t size);
}
