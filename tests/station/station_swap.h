#pragma once
// The station sweep's swap: a line takes each updated unit off and plugs a
// fresh one into its place. The station runs over a library without port
// paths whose bus it shares with its units, each unit restarting after a
// given time; every unit must be written exactly once, and the summary and
// the exit status must say so. Shared by the test suite (a slice) and
// tavrix_station_sweep (every restart).
#include <cstdint>
#include <string>
#include <vector>

namespace tavrix::stationsweep {

struct SwapRun {
    uint32_t restartMilliseconds = 0;
    int exitStatus = -1;
    std::string writesPerUnit;  // as the bus record says, "1 1"
    std::vector<std::string> mismatches;
};

// Fast restarts, which a scan every 500 ms does not see, and slow ones.
std::vector<uint32_t> swapRestarts();
SwapRun runSwap(const std::string& program, const std::string& simulatedLibrary,
                uint32_t restartMilliseconds);
// The number of runs, then one line per mismatch.
std::string swapMismatchTable(const std::vector<SwapRun>& runs);

}  // namespace tavrix::stationsweep
