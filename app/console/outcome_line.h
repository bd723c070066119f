#pragma once
// The one line that closes every console update: what was done, or the
// state the device is left in and what to do next.
#include <cstdint>
#include <string>

#include "app/run/update_run.h"

namespace tavrix {

// A version as people read it: "1.2".
std::string versionText(unsigned major, unsigned minor);

// The unit a run takes, as a listing before the run saw it.
struct UnitSeen {
    std::string name;      // its application serial, shown safely; empty: unknown
    std::string portPath;  // empty: the library tells none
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

}  // namespace tavrix
