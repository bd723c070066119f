#pragma once
// A device library that passes every call on to another one and notes the
// time of each request written, so that the gaps between requests can be
// set against the device's service times.
#include <chrono>
#include <cstdint>
#include <vector>

#include "device/device_library.h"

namespace tavrix::bench {

struct TracedRequest {
    std::chrono::steady_clock::time_point writtenAt;
    uint8_t command = 0;
    uint32_t size = 0;
};

// Wraps `inner`; one traced library per process at a time.
DeviceLibrary tracedLibrary(const DeviceLibrary& inner);
std::vector<TracedRequest> takeTrace();

}  // namespace tavrix::bench
