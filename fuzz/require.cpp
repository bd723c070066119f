#include <cstdio>
#include <cstdlib>

#include "fuzz/fuzz_targets.h"

namespace tavrix::fuzz {

// Aborting is how libFuzzer learns of a finding and keeps the input.
void require(bool holds, const char* what) {
    if (holds) return;
    std::fprintf(stderr, "fuzz property broken: %s\n", what);
    std::abort();
}

}  // namespace tavrix::fuzz
