#pragma once
// The guard a console run and a station's unit share. Their stops (SIGINT,
// SIGTERM, SIGHUP; on Windows the console's control events) are taken on a
// thread of their own, which may print and lock. While the flash is being
// written a first stop waits, as stopping then would leave the device in its
// bootloader until the next update, and a second ends the process anyway;
// the terminal gone never cuts the writing short. Outside the writing a stop
// closes the device for good and ends the process by that stop.
#include <functional>
#include <string>

namespace tavrix {

// A stop as the guard took it.
struct TakenStop {
    int number = 0;    // as in stop_names.h
    std::string name;  // as the outcome line names it: "SIGINT", "Ctrl-Break", ...
    bool terminalGone = false;
};

struct StopGuardHooks {
    // A stop taken while the flash is written that lets the writing go on.
    std::function<void(const TakenStop& stop)> writingGoesOn;
    // The process ends by this stop next; the device is closed for good
    // already. Says what it must, and returns the exit status to end with,
    // or -1 to end as the stop itself ends a process.
    std::function<int(const TakenStop& stop, bool inWriting, bool deviceClosed)> stopping;
};

// From the main thread, after the device library is installed and before
// any other thread starts: gates the device library, sets
// services().userInterface.showWriting and starts taking the stops (those
// the caller did not set to be ignored). False when it cannot; the stops
// then keep their default effect.
bool guardAgainstStops(StopGuardHooks hooks);

// Between the guard's shared part (stop_guard.cpp) and its part for each
// platform (stop_guard_posix.cpp, stop_guard_win32.cpp).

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
