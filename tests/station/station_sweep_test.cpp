// A slice of the station sweep (tavrix_station_sweep runs all of it): the
// station over one simulated unit a run, its record and exit status checked
// against what the unit's device says happened.
#include "tests/station/station_sweep.h"
#include "tests/station/station_swap.h"

#include <gtest/gtest.h>

#include <future>
#include <string>
#include <vector>

namespace tavrix::stationsweep {
namespace {

void expectNoMismatch(const std::vector<std::string>& names) {
    Reference reference;
    std::string error;
    ASSERT_TRUE(takeReference(TAVRIX_UPDATE_PROGRAM, reference, error)) << error;
    std::vector<SweepRun> runs;
    for (const std::string& name : names) {
        SweepCase sweepCase;
        ASSERT_TRUE(parseCase(name, sweepCase)) << name;
        runs.push_back(runCase(TAVRIX_UPDATE_PROGRAM, sweepCase, reference));
    }
    std::size_t mismatches = 0;
    for (const SweepRun& run : runs) mismatches += run.mismatches.size();
    EXPECT_EQ(mismatches, 0u) << mismatchTable(runs);
}

// Each fault kind the simulated bus has, without a stop and with a single
// stop, which only ends the taking of new units.
TEST(StationSweep, EachFaultAndASingleStop) {
    expectNoMismatch({"none/none/0", "crc/none/0", "late/none/0", "unplug/none/0", "refused/none/0",
                      "none/writing/1", "crc/writing/1", "none/comeback/1"});
}

// The stops passed on to the units: a unit verified before a passed-on
// stop reads "updated" (8 of 8 in the fleet); a unit cut short gives 128+N,
// with the signal as its reason and no note for a person; a unit stopped in
// its comeback wait is still updated; a unit that may not be opened is a
// row and exit status 4.
TEST(StationSweep, StopsPassedOnToTheUnits) {
    expectNoMismatch({"none/switching/2", "none/writing/3", "none/verifying/2", "none/verifying/3",
                      "none/comeback/3", "crc/switching/2", "late/writing/2", "unplug/writing/3",
                      "no-permission/none/0"});
}

// A line's swap, with a restart no scan sees and one every scan sees: the
// fresh unit plugged in where an updated one was taken off is written, once.
TEST(StationSweep, AFreshUnitSwappedInIsWrittenOnce) {
    // Side by side: each has a bus of its own, and they wait more than they work.
    std::vector<std::future<SwapRun>> started;
    for (const uint32_t restart : {100u, 1500u})
        started.push_back(std::async(std::launch::async, [restart] {
            return runSwap(TAVRIX_UPDATE_PROGRAM, TAVRIX_SIM_LIBRARY, restart);
        }));
    std::vector<SwapRun> runs;
    for (std::future<SwapRun>& run : started) runs.push_back(run.get());
    for (const SwapRun& run : runs) EXPECT_TRUE(run.mismatches.empty()) << swapMismatchTable(runs);
}

}  // namespace
}  // namespace tavrix::stationsweep
