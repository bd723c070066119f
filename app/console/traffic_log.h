#pragma once
// --verbose: every request written to the device and every reply read from
// it, one line each in hex, for support.
#include <functional>
#include <string>

#include "device/device_library.h"

namespace tavrix {

// The same library with writeBytes and readBytes reported through
// printLine ("> 00", "< 54 56 42 4C 01 02 55 AA 84"). One traced library
// per process: the table's entries are plain functions.
DeviceLibrary tracedDeviceLibrary(const DeviceLibrary& inner,
                                  std::function<void(const std::string&)> printLine);

// The bytes as "XX XX ...".
std::string hexBytes(const void* data, uint32_t count);

}  // namespace tavrix
