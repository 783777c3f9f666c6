// libFuzzer entry point over the update-service answer:
//   build-fuzz/fuzz/feed/quillon_fuzz_feed fuzz/feed/corpus
#include "fuzz/feed/FeedFuzzTarget.h"

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size);

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    fuzzing::exerciseFeed (data, size);
    return 0;
}
