/*
 * Pads a PNG to an exact byte length. padToLength checks the signature and that the file ends in
 * the 12-byte IEND chunk. It then builds one zero-filled chunk sized to the shortfall with
 * writeBigEndian and crc32, and splices it in just before IEND.
 */
#include "tools/picturegen/PngPadding.h"

#include <array>
#include <cstring>

namespace PngPadding
{
    namespace
    {
        constexpr std::array<uint8_t, 8> signature { 0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n' };
        constexpr std::array<uint8_t, 12> iend { 0, 0, 0, 0, 'I', 'E', 'N', 'D', 0xae, 0x42, 0x60, 0x82 };

        void writeBigEndian (uint8_t* dest, uint32_t value)
        {
            dest[0] = (uint8_t) (value >> 24);
            dest[1] = (uint8_t) (value >> 16);
            dest[2] = (uint8_t) (value >> 8);
            dest[3] = (uint8_t) value;
        }

        uint32_t crc32 (const uint8_t* data, size_t size)
        {
            uint32_t crc = 0xffffffffu;

            for (size_t i = 0; i < size; ++i)
            {
                crc ^= data[i];

                for (int bit = 0; bit < 8; ++bit)
                    crc = (crc >> 1) ^ (0xedb88320u & (0u - (crc & 1u)));
            }

            return crc ^ 0xffffffffu;
        }
    }

    bool padToLength (juce::MemoryBlock& png, size_t targetLength)
    {
        const auto size = png.getSize();
        const auto* bytes = static_cast<const uint8_t*> (png.getData());

        // The length test comes first, so neither comparison reads outside a file shorter than
        // both fixed parts.
        if (size < signature.size() + iend.size() || std::memcmp (bytes, signature.data(), signature.size()) != 0
            || std::memcmp (bytes + size - iend.size(), iend.data(), iend.size()) != 0)
            return false;

        if (targetLength == size)
            return true;

        if (targetLength < size + chunkOverhead)
            return false;

        // For a 100-byte file and a target of 120: payload 8, a 20-byte chunk, and 88 + 20 + 12 =
        // 120.
        const auto payload = targetLength - size - chunkOverhead;
        std::vector<uint8_t> chunk (chunkOverhead + payload, 0);
        writeBigEndian (chunk.data(), (uint32_t) payload);
        std::memcpy (chunk.data() + 4, "qlPd", 4);
        writeBigEndian (chunk.data() + 8 + payload, crc32 (chunk.data() + 4, 4 + payload));

        juce::MemoryBlock padded (bytes, size - iend.size());
        padded.append (chunk.data(), chunk.size());
        padded.append (iend.data(), iend.size());
        png = std::move (padded);
        return true;
    }
}
