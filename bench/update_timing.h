#pragma once
// One whole update against the simulated device in real time: how long it
// took, how long the device itself needed for the traffic it got, and how
// much processor time the updater burnt meanwhile.
#include <cstdint>
#include <map>
#include <string>

#include "app/run/update_run.h"

namespace tavrix::bench {

struct UpdateTiming {
    RunOutcome outcome = RunOutcome::None;
    unsigned warnings = 0;        // warning boxes shown; 0 in a clean run
    std::string firstWarning;
    unsigned requests = 0;        // requests the device received
    double wallMilliseconds = 0;
    // The pause between the discoveries plus the device's service time of
    // every request it received: no updater can finish sooner.
    double lowerBoundMilliseconds = 0;
    double cpuMilliseconds = 0;   // the whole process, every thread
    // Where the time beyond the lower bound went: for each kind of request,
    // the time from its write to the next write less its service time (the
    // pause included after the enter-bootloader request); "start" before
    // the first write, "end" after the last.
    struct Excess {
        unsigned count = 0;
        double milliseconds = 0;
    };
    std::map<std::string, Excess> excess;
};

UpdateTiming timeUpdate(const std::string& scenario, uint32_t queueCheckWaitMicroseconds);

}  // namespace tavrix::bench
