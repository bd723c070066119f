#pragma once
// The stops a run, a station and its units take, numbered on every platform
// as Linux numbers the signals: a process a stop ends exits with 128 + its
// number, which is what a shell on either platform is told.
#include <string>

namespace tavrix {

// The terminal (the console window) gone: SIGHUP, which Windows has not.
inline constexpr int terminalGoneStop = 1;

// "SIGINT", "SIGTERM", "SIGHUP" (on POSIX systems every signal by its
// name, "SIGKILL"), or "signal N".
std::string stopSignalName(int number);

// The terminal (the console window) is gone: nobody is left to confirm a
// stop, so a station never passes it on to its units.
inline bool stopMeansTerminalGone(int number) { return number == terminalGoneStop; }

}  // namespace tavrix
