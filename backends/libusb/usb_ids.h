#pragma once
// The USB identity of the device family: the one place that names it.
// The application firmware and the bootloader enumerate under the same
// vendor and product id; their serial strings tell the two modes apart.
//
// 0x1209:0x000C is a pid.codes test id, reserved for private testing. It is
// not unique to this family: units that leave the lab need ids of their own
// (change them here and in packaging/udev/70-tavrix.rules).
#include <cstdint>

namespace tavrix::usb {

constexpr uint16_t vendorId = 0x1209;
constexpr uint16_t productId = 0x000C;

// The vendor-specific interface that carries the bulk IN and OUT endpoints.
constexpr uint8_t vendorInterface = 0;

}  // namespace tavrix::usb
