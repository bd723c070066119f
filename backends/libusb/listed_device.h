#pragma once
// The devices the layer's last countDevices listed, for queries beside the
// eight operations (device_details.h).
#include <libusb.h>

#include <cstdint>
#include <functional>

namespace tavrix {

// Calls use with device `index` of the last count, under the layer's lock,
// and with whether the layer holds it open for traffic. False when the
// index names no listed device.
bool withListedDevice(uint32_t index,
                      const std::function<void(libusb_device* device, bool openForTraffic)>& use);

}  // namespace tavrix
