#pragma once
// A record of the whole bus for tests that watch processes share it: the
// process that owns the bus rewrites it after every call that changes it.
// Plain lines, for grep:
//   most units written at once: N
//   device D: writes begun W, resets R, signature valid|invalid, present|gone
//     and, where a fresh unit took its place: ", writes per unit W1 W2"
// one device line per device in BusConfig order.
#include <string>

#include "device/device_library.h"

namespace tavrix::sim {

// The record of the process-wide bus of `deviceCount` devices, as text.
std::string busRecordText(int deviceCount);
// `bus` with every call followed by a fresh record in `path` (written whole,
// never half) when it differs from the last one.
DeviceLibrary recordedBusLibrary(const DeviceLibrary& bus, int deviceCount,
                                 const std::string& path);

}  // namespace tavrix::sim
