#include "backends/libusb/device_details.h"

#include "backends/libusb/device_list.h"
#include "backends/libusb/listed_device.h"
#include "backends/libusb/usb_ids.h"

namespace tavrix {
namespace {

// The kernel's spelling, as in /sys/bus/usb/devices: "1-2.4".
std::string portPathOf(libusb_device* device) {
    const UsbLocation location = locationOf(device);
    std::string path = std::to_string(location.bus);
    for (std::size_t i = 0; i < location.ports.size(); ++i) {
        path += i == 0 ? '-' : '.';
        path += std::to_string(location.ports[i]);
    }
    return path;
}

void testOpening(libusb_device* device, DeviceDetails& details) {
    libusb_device_handle* handle = nullptr;
    int result = libusb_open(device, &handle);
    if (result == LIBUSB_SUCCESS) {
        result = libusb_claim_interface(handle, usb::vendorInterface);
        if (result == LIBUSB_SUCCESS) libusb_release_interface(handle, usb::vendorInterface);
        libusb_close(handle);
    }
    switch (result) {
        case LIBUSB_SUCCESS:
            details.access = DeviceAccess::Available;
            break;
        case LIBUSB_ERROR_ACCESS:
            details.access = DeviceAccess::PermissionDenied;
            break;
        case LIBUSB_ERROR_BUSY:
            details.access = DeviceAccess::Busy;
            break;
        default:
            details.access = DeviceAccess::Failed;
            details.accessError = libusb_error_name(result);
            break;
    }
}

}  // namespace

bool libusbDeviceDetails(uint32_t index, bool testAccess, DeviceDetails& details) {
    details = DeviceDetails{};
    return withListedDevice(index, [&](libusb_device* device, bool openForTraffic) {
        details.portPath = portPathOf(device);
        if (!testAccess) return;
        if (openForTraffic)
            details.access = DeviceAccess::Available;  // ours already
        else
            testOpening(device, details);
    });
}

}  // namespace tavrix
