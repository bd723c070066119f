#pragma once
// Signals in a station's unit. The station passes a stop on only when it
// was asked twice; in the unit, as in a console run, a first stop while
// the flash is written waits for the writing to end, and a second ends the
// unit anyway. What the unit says about it is a record for the station, not
// advice to a person at a terminal. On Windows the unit's stops come from
// its station alone, on a pipe (stop_guard_win32.h).
#include <functional>
#include <string>

#include "app/host/stop_names.h"

namespace tavrix {

struct UnitSignalHooks {
    // A stop that waits, said once, e.g. "SIGTERM came while writing: ...".
    std::function<void(const std::string& text)> note;
    // The unit ends by this signal next: closes what it must and says so.
    std::function<void(int number, bool inWriting)> stopping;
};

// From the main thread, after the device library is installed and before
// any other thread starts: guards the unit (stop_guard.h); a stop's number
// is as in stop_names.h. False when it cannot.
bool guardUnitAgainstSignals(UnitSignalHooks hooks);

}  // namespace tavrix
