// libFuzzer entry point over the update-service answer:
//   build-fuzz/fuzz/feed/feed_fuzzer fuzz/feed/corpus
#include "fuzz/feed/FeedFuzzTarget.h"

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size);

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    fuzzing::exerciseFeed (data, size);
    return 0;
}
