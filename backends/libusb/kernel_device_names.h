#pragma once
// The family's devices as the kernel lists them, by their names in sysfs
// ("2-1", "1-1.4": the bus, then the ports from the root hub). A context
// that follows udevd's hotplug events lists a device only once udevd has
// announced it, which on a loaded machine can come well after the kernel
// bound it; comparing the two tells when the context is behind.
#include <set>
#include <string>
#include <vector>

#include "backends/libusb/device_list.h"

namespace tavrix {

// Reads root (the kernel's /sys/bus/usb/devices) for devices whose idVendor
// and idProduct are the family's. Empty when root cannot be read.
std::set<std::string> familyDeviceNamesInKernel(const std::string& root = "/sys/bus/usb/devices");

// The sysfs name of a device at location ("2-1", "1-1.4").
std::string kernelDeviceName(const UsbLocation& location);

}  // namespace tavrix
