#pragma once
// Every point of a full update of the built-in image, cut once: for each
// library call index k of the fault-free run, a run in which the device
// leaves the bus at call k, or loses power there, and then a fault-free run
// on the device as the cut left it. Checks for every k:
//   - the cut run reports "updated" only over the image with a valid signature;
//   - it ends within a bound of virtual time and of library calls;
//   - no handle is left open, by either run;
//   - the following run leaves the image in flash with a valid signature.
// Shared by the test suite (a slice of the cut points) and
// tavrix_interruption_sweep (all of them).
#include <array>
#include <string>
#include <vector>

#include "tests/faults/fault_campaign.h"

namespace tavrix::faults {

enum class Cut {
    DeviceGone,  // leaves the bus at call k; plugged in again after the run
    PowerLost,   // off at call k, back with its flash as it was
};
constexpr unsigned cutKindCount = 2;

struct CutReport {
    Cut cut = Cut::DeviceGone;
    unsigned call = 0;  // 1-based index of the call the cut hits
    Outcome outcome = Outcome::Refused;      // of the cut run
    Outcome nextOutcome = Outcome::Refused;  // of the run after it
    unsigned calls = 0;                      // library calls of the cut run
    uint32_t virtualMilliseconds = 0;        // of the cut run
    std::string firstWarning;                // of the cut run
    bool leftUnmarked = false;  // the cut left the signature invalid
    std::vector<std::string> violations;
};

// Library calls of the fault-free full update that the sweep cuts: firmware
// 1.0 in application mode, updated to the built-in image.
unsigned fullUpdateCalls();
CutReport runCut(Cut cut, unsigned call);

const char* name(Cut cut);
std::string describe(const CutReport& report);

// Cut points by kind and outcome.
class SweepSummary {
public:
    void add(const CutReport& report);
    std::string table() const;
    unsigned cutPoints(Cut cut) const { return rows_[static_cast<std::size_t>(cut)].cuts; }
    unsigned outcomes(Cut cut, Outcome outcome) const {
        return rows_[static_cast<std::size_t>(cut)].outcomes[static_cast<std::size_t>(outcome)];
    }
    unsigned violations() const { return violating_; }

private:
    struct Row {
        unsigned cuts = 0;
        std::array<unsigned, outcomeCount> outcomes{};
        unsigned leftUnmarked = 0;
        unsigned nextUpdated = 0;
        unsigned violating = 0;
    };
    std::array<Row, cutKindCount> rows_{};
    unsigned violating_ = 0;
};

}  // namespace tavrix::faults
