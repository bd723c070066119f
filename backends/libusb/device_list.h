#pragma once
// The attached devices of the family, in an order that does not change
// between two enumerations of the same bus: libusb's own list follows the
// order in which the system reported the devices.
#include <libusb.h>

#include <cstdint>
#include <vector>

namespace tavrix {

// Where a device sits: its bus and the ports from the root hub to it.
struct UsbLocation {
    uint8_t bus = 0;
    std::vector<uint8_t> ports;
};

UsbLocation locationOf(libusb_device* device);

// Bus number first, then the port path, port by port (numerically, so
// port 2 comes before port 10, and a hub before the devices behind it).
bool locatedBefore(const UsbLocation& first, const UsbLocation& second);

// The family's devices (vendor and product id of usb_ids.h), each with a
// reference held; release them with releaseDevices. Returns a libusb error
// code (0 on success).
int listFamilyDevices(libusb_context* context, std::vector<libusb_device*>& devices);
void releaseDevices(std::vector<libusb_device*>& devices);

}  // namespace tavrix
