#pragma once
// Binds the eight operations of a shared library that exports them by name
// with C linkage: a vendor's own Linux library, a test rig, or our
// simulated device (libtavrix-sim).
#include <string>

#include "device/device_library.h"

namespace tavrix {

// False, with a one-line reason in error, when the library cannot be loaded
// or lacks one of the eight names; library is then left untouched.
bool loadSharedDeviceLibrary(const std::string& path, DeviceLibrary& library, std::string& error);

}  // namespace tavrix
