#pragma once
// Builds one fault of the simulated device.
#include <optional>

#include "sim/simulated_bus.h"

namespace tavrix::testing {

inline sim::Fault simFault(sim::FaultKind kind, std::optional<sim::Operation> operation,
                           int command = -1, unsigned occurrence = 1, unsigned repeat = 1) {
    sim::Fault fault;
    fault.kind = kind;
    fault.operation = operation;
    fault.command = command;
    fault.occurrence = occurrence;
    fault.repeat = repeat;
    return fault;
}

}  // namespace tavrix::testing
