#pragma once
// Between the stop guard's shared part (stop_guard.cpp) and its part for
// each platform (stop_guard_posix.cpp, stop_guard_win32.cpp).
#include "app/host/stop_guard.h"

namespace tavrix {

// Shared: the guard's answer to one stop; returns only when the process
// goes on.
void takeStop(const TakenStop& stop);

// Per platform, in the order the guard calls them.
// Makes ready to take the stops; false when it cannot.
bool prepareToTakeStops();
// Starts handing each stop to takeStop; false when it cannot.
bool startTakingStops();
// The writing has begun or ended.
void writingChanged(bool writing);
// For the terminal gone while the flash is written. Where the system ends
// the process soon anyway (Windows), waits for the writing to end and
// returns true: the stop then ends the process. Elsewhere returns false at
// once: the stop is dropped.
bool holdUntilTheWritingEnds();
[[noreturn]] void endProcessWithStatus(int status);
[[noreturn]] void endProcessByStop(int number);

}  // namespace tavrix
