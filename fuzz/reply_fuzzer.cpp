// libFuzzer entry: every device answer taken from the input.
#include <cstddef>
#include <cstdint>

#include "fuzz/fuzz_targets.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    return tavrix::fuzz::replyTarget(data, size);
}
