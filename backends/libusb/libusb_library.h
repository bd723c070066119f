#pragma once
// The eight device library operations over libusb-1.0, for Linux hosts.
//
// Devices of the family (usb_ids.h) are counted in a stable order: by bus
// number, then by the port path from the root hub. The indexes of the
// other operations refer to the list taken by the last countDevices.
// Handles are small indexes into a table of open devices. A failing
// operation returns the negated libusb error code as its status (3:
// permission denied, 4: device gone, 7: timeout, ...).
#include "device/device_library.h"

namespace tavrix {

DeviceLibrary libusbDeviceLibrary();

// True when the most recent attempt to open a device, for its strings or
// for traffic, was refused for lack of permission (no udev rule installed).
bool libusbLastOpenDeniedPermission();

// Closes every open handle and lets go of libusb; the next operation starts
// afresh with a new libusb context. For hosts before they exit, and for
// tests that set up a new emulated bus.
void libusbShutdown();

}  // namespace tavrix
