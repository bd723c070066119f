#pragma once
// Which injected faults hit a library call, and how they count.
#include <vector>

#include "sim/device_model.h"
#include "sim/simulated_bus.h"

namespace tavrix::sim {

struct CallContext {
    Operation operation = Operation::CountDevices;
    int device = -1;      // device number the call is on, -1 when none
    int command = -1;     // command of the request the call belongs to
    RequestShape reply;   // WriteBytes only: what the request's reply looks like
};

struct FaultHits {
    bool callFails = false;
    bool unplugged = false;
    bool powerLost = false;
    bool hangs = false;
    ReplyFaults reply;
};

// Counts the call against every fault it matches (matchCounts runs parallel
// to faults) and reports the faults that hit it.
FaultHits matchFaults(const std::vector<Fault>& faults, std::vector<unsigned>& matchCounts,
                      const CallContext& call);

}  // namespace tavrix::sim
