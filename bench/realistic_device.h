#pragma once
// The device model the benchmark runs against: service times of a real
// unit on a full-speed USB link.
#include <cstdint>

#include "sim/simulated_bus.h"

namespace tavrix::bench {

constexpr uint32_t usbRoundTripMicroseconds = 1000;   // per awaited reply
constexpr uint32_t pageEraseMicroseconds = 20000;
constexpr uint32_t blockWriteMicroseconds = 10000;   // one 256-byte half page
// How long the simulated queue check may wait inside the call for data:
// 0 makes the updater's wait spin, as it does against a library that
// answers at once.
constexpr uint32_t spinningQueueCheckMicroseconds = 0;
// What the backends' queue checks wait when there is nothing new.
constexpr uint32_t waitingQueueCheckMicroseconds = quietQueueCheckMicroseconds;

inline sim::Timing realisticTiming(uint32_t queueCheckWaitMicroseconds) {
    sim::Timing timing;
    timing.roundTripMicroseconds = usbRoundTripMicroseconds;
    timing.pageEraseMicroseconds = pageEraseMicroseconds;
    timing.blockWriteMicroseconds = blockWriteMicroseconds;
    timing.queueCheckWaitMicroseconds = queueCheckWaitMicroseconds;
    return timing;
}

}  // namespace tavrix::bench
