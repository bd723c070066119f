#pragma once
// The station run over simulated units, one unit a run: each fault kind a
// unit can meet, crossed with a stop (SIGTERM) at each state of its update,
// once, twice and three times. Each run compares the unit's record (state,
// reason) with what its simulated device says happened (its flash, its
// signature, whether it restarted, how often it was written) and the
// station's exit status with the documented table; and the unit's row on
// record (one, under the id its lines named) with the same device:
//   0 every unit taken was updated; 1 any was not; 2 none found;
//   4 a unit may not be opened; 128+N stopped by signal N with a unit cut short.
// Shared by the test suite (a slice) and tavrix_station_sweep (all of it).
#include <cstdint>
#include <string>
#include <vector>

#include "sim/unit_outcome.h"

namespace tavrix::stationsweep {

enum class UnitFault { None, Crc, LateReply, Unplug, RefusedImage, NoPermission };
enum class StopAt { None, Switching, Writing, Verifying, Comeback };

struct SweepCase {
    UnitFault fault = UnitFault::None;
    StopAt stop = StopAt::None;
    unsigned signals = 0;  // 0 with StopAt::None
};

// What a clean update leaves in a device: its flash, and the writes it took.
struct Reference {
    uint64_t imageFlashHash = 0;
    unsigned writesBegun = 0;
};

struct SweepRun {
    SweepCase sweepCase;
    int exitStatus = -1;
    int expectedStatus = -1;
    std::string state;           // the unit's last state, "" when none was shown
    std::string reason;          // with "failed"
    bool deviceTouched = false;  // a request reached it
    sim::UnitOutcome device;
    bool deviceUpdated = false;
    std::vector<std::string> mismatches;
};

// Every case: each fault kind without a stop, and with 1, 2 and 3 stops at
// each state.
std::vector<SweepCase> allCases();
std::string caseName(const SweepCase& sweepCase);  // "crc/writing/2"
bool parseCase(const std::string& name, SweepCase& sweepCase);

// A clean update of one unit, which the others are judged by; false with
// the reason when it did not update the unit.
bool takeReference(const std::string& program, Reference& reference, std::string& error);
SweepRun runCase(const std::string& program, const SweepCase& sweepCase,
                 const Reference& reference);

// The number of runs, then one line per mismatch.
std::string mismatchTable(const std::vector<SweepRun>& runs);

}  // namespace tavrix::stationsweep
