#pragma once
// The one line that closes every console update: what was done, or the
// state the device is left in and what to do next.
#include <cstdint>
#include <string>

#include "app/host/device_gate.h"
#include "app/host/value_text.h"
#include "app/run/update_run.h"

namespace tavrix {

// The unit a run takes, as a listing before the run saw it.
struct UnitSeen {
    std::string name;      // its application serial, shown safely; empty: unknown
    std::string portPath;  // empty: the library tells none
    // A listing after a failed run no longer found it.
    bool leftTheBus = false;
    // A unit choice that matched nothing: what was looked for and found.
    std::string unmatchedChoice{};
};

// How a run that did not update left the device, in words, without the
// advice: the outcome line and the station's reasons share it.
struct DeviceLeftAs {
    std::string state;
    bool nothingWritten = false;
};
DeviceLeftAs deviceLeftAs(const RunReport& report);

std::string outcomeLine(RunOutcome outcome, const RunReport& report, const UnitSeen& unit,
                        uint32_t elapsedMilliseconds);

// The outcome line of a run a signal stopped before it ended: where the
// device is left, by how far the requests to it went, and the next step.
std::string stoppedOutcomeLine(const char* signalName, DeviceReached reached);

}  // namespace tavrix
