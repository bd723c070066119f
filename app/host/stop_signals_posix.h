#pragma once
// The stop signals on POSIX systems, and which of them this process takes.
#include <signal.h>

namespace tavrix {

inline constexpr int stopSignalNumbers[] = {SIGINT, SIGTERM, SIGHUP};

// True when the process started with number set to be ignored.
bool signalLeftIgnored(int number);
// The stop signals not left ignored: those catchStopSignals takes.
sigset_t stopSignalsNotIgnored();

}  // namespace tavrix
