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
// After no device could be read: what to tell the user when one is there
// but may not be opened, or empty. Installed as the run's device access
// query together with the platform's library.
std::string platformAccessProblem();

}  // namespace tavrix
