// libFuzzer entry point for the guarded picture reader:
//   build-fuzz/fuzz/picture/quillon_fuzz_picture -malloc_limit_mb=256 fuzz/picture/corpus
// Any bytes give a picture within the bounds, of the size its header
// declares, or none. The corpus replay test calls it on fuzz/picture/corpus
// in every build.

#include "guarded/GuardedPicture.h"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size);

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    using namespace platform::guardedPicture;

    const auto image = decode (data, size);

    if (image.isValid())
    {
        const auto header = readHeader (data, size);

        if (! header.has_value() || image.getWidth() != header->width || image.getHeight() != header->height
            || image.getWidth() > maxSide || image.getHeight() > maxSide)
            std::abort();
    }

    return 0;
}
