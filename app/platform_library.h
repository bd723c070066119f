#pragma once
// The platform's own device library; one implementation per platform.
#include <string>

#include "device/device_library.h"
#include "device/device_selection.h"

namespace tavrix {

bool loadPlatformDeviceLibrary(DeviceLibrary& library, std::string& error);
// The platform library's device details (port path, access), or empty.
DeviceDetailsQuery platformDeviceDetails();
// One line of advice after a failed open, or empty (e.g. the udev rule to
// install when the device could not be opened for lack of permission).
std::string platformOpenAdvice();

}  // namespace tavrix
