#pragma once
// The stop signals a run, a unit and a station take themselves on POSIX
// systems. A signal the caller set to be ignored (nohup, a script's
// background job) stays ignored: taken, a SIGHUP under nohup would stop the
// run.
#include <signal.h>

namespace tavrix {

inline constexpr int stopSignalNumbers[] = {SIGINT, SIGTERM, SIGHUP};

// True when the process started with number set to be ignored.
bool signalLeftIgnored(int number);

// The stop signals not left ignored.
sigset_t stopSignalsNotIgnored();

}  // namespace tavrix
