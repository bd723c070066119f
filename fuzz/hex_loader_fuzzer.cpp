// libFuzzer entry: the Intel HEX loader on arbitrary text.
#include <cstddef>
#include <cstdint>

#include "fuzz/fuzz_targets.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    return tavrix::fuzz::hexLoaderTarget(data, size);
}
