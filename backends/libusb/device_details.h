#pragma once
// The libusb layer's answer to the device details query: the USB port path
// and whether the device can be opened for traffic.
#include <cstdint>

#include "device/device_selection.h"

namespace tavrix {

// Details of device `index` of the last countDevices. Writes nothing to
// the device: the access test opens it and claims its interface, then lets
// go again, which only asks the kernel.
bool libusbDeviceDetails(uint32_t index, bool testAccess, DeviceDetails& details);

}  // namespace tavrix
