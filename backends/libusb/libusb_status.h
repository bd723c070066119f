#pragma once
// How libusb's error codes become device library statuses.
#include <libusb.h>

#include "device/device_library.h"

namespace tavrix {

// LIBUSB_SUCCESS -> 0; a libusb error -> its negation, so the status still
// names the cause (3: access denied, 4: no device, 7: timeout).
inline DeviceStatus statusFromLibusb(int result) {
    if (result >= 0) return statusOk;
    return static_cast<DeviceStatus>(-result);
}

}  // namespace tavrix
