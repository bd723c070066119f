#pragma once
// The stable code beside a record's reason in words, for scripts and a
// line's tools: taken from the facts of the run's report, never from its
// words, so rewording a message never changes a code.
#include <string>

#include "app/run/update_run.h"

namespace tavrix {

// How one update ended, as its host saw it.
struct UpdateEnd {
    RunOutcome outcome = RunOutcome::None;
    RunReport report;
    // A listing after the failed run no longer found the unit.
    bool unitLeft = false;
    // The stop signal that cut the run short; 0: none.
    int stopSignal = 0;
};

// Empty for an update that succeeded; otherwise one of the codes in the
// README's table ("crc-mismatch", "write-failed", "unit-left", ...).
std::string reasonCode(const UpdateEnd& end);

}  // namespace tavrix
