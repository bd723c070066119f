#pragma once
// The built-in image's load (descramble plus parse into the flash image),
// and the same HEX text read by python3-intelhex for comparison.
#include <cstddef>
#include <optional>

namespace tavrix::bench {

struct ImageLoadTiming {
    bool loaded = false;
    std::size_t textBytes = 0;
    unsigned iterations = 0;
    double meanMicroseconds = 0;        // the whole load, over every iteration
    double bestBatchMicroseconds = 0;   // the mean of the fastest batch of 100
    // Processor time per load: what the load costs on a machine busy with
    // other work, where the wall time also counts the waits for a core.
    double cpuMicroseconds = 0;
    // The two halves of the load, each timed on its own (means).
    double descrambleMicroseconds = 0;
    double parseMicroseconds = 0;
};

ImageLoadTiming timeImageLoad(unsigned iterations);

// Mean microseconds per read by python3-intelhex (IntelHex from the text,
// then the flash image as a byte array); nullopt when Debian's python3 or
// its intelhex package is missing.
std::optional<double> timeIntelhexRead(unsigned iterations);

}  // namespace tavrix::bench
