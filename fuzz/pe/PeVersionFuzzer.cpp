// libFuzzer entry point for the version-resource reader: any bytes at all
// must give an answer without reading outside them. The corpus replay test
// calls it on fuzz/pe/corpus in every build.

#include "guarded/PeVersionReader.h"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    const auto result = platform::readVersionResource (data, size);
    const auto readable = result.status == platform::VersionResource::Status::readable;

    // Version texts exist exactly for a readable fixed-info block.
    if (result.getFileVersion().isNotEmpty() != readable || result.getProductVersion().isNotEmpty() != readable)
        std::abort();

    return 0;
}
