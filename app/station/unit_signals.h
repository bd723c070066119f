#pragma once
// Signals in a station's unit. The station passes a stop on only when it
// was asked twice; in the unit, as in a console run, a first stop while
// the flash is written waits for the writing to end, and a second ends the
// unit anyway. What the unit says about it is a record for the station, not
// advice to a person at a terminal.
#include <functional>
#include <string>

namespace tavrix {

struct UnitSignalHooks {
    // A stop that waits, said once, e.g. "SIGTERM came while writing: ...".
    std::function<void(const std::string& text)> note;
    // The unit ends by this signal next: closes what it must and says so.
    std::function<void(int number, bool inWriting)> stopping;
};

// From the main thread, after the device library is installed and before
// any other thread starts: blocks SIGINT, SIGTERM and SIGHUP (those not
// ignored) in every thread, gates the device library and takes them on a
// thread of its own. Sets services().userInterface.showWriting. False when
// it cannot.
bool guardUnitAgainstSignals(UnitSignalHooks hooks);

// "SIGINT", "SIGTERM", "SIGHUP", or "signal N".
std::string stopSignalName(int number);

}  // namespace tavrix
