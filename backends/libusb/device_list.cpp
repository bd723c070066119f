#include "backends/libusb/device_list.h"

#include <algorithm>
#include <tuple>

#include "backends/libusb/usb_ids.h"

namespace tavrix {
namespace {

// USB 3 allows up to seven tiers of hubs.
constexpr int maxPortDepth = 7;

bool isFamilyDevice(libusb_device* device) {
    libusb_device_descriptor descriptor{};
    if (libusb_get_device_descriptor(device, &descriptor) != LIBUSB_SUCCESS) return false;
    return descriptor.idVendor == usb::vendorId && descriptor.idProduct == usb::productId;
}

}  // namespace

UsbLocation locationOf(libusb_device* device) {
    UsbLocation location;
    location.bus = libusb_get_bus_number(device);
    uint8_t ports[maxPortDepth];
    int depth = libusb_get_port_numbers(device, ports, maxPortDepth);
    if (depth > 0) location.ports.assign(ports, ports + depth);
    return location;
}

bool locatedBefore(const UsbLocation& first, const UsbLocation& second) {
    return std::tie(first.bus, first.ports) < std::tie(second.bus, second.ports);
}

int listFamilyDevices(libusb_context* context, std::vector<libusb_device*>& devices) {
    devices.clear();
    libusb_device** list = nullptr;
    ssize_t count = libusb_get_device_list(context, &list);
    if (count < 0) return static_cast<int>(count);

    struct Found {
        libusb_device* device;
        UsbLocation location;
    };
    std::vector<Found> found;
    for (ssize_t i = 0; i < count; ++i) {
        if (isFamilyDevice(list[i])) found.push_back({libusb_ref_device(list[i]), locationOf(list[i])});
    }
    libusb_free_device_list(list, 1);

    std::stable_sort(found.begin(), found.end(), [](const Found& first, const Found& second) {
        return locatedBefore(first.location, second.location);
    });
    for (const Found& entry : found) devices.push_back(entry.device);
    return LIBUSB_SUCCESS;
}

void releaseDevices(std::vector<libusb_device*>& devices) {
    for (libusb_device* device : devices) libusb_unref_device(device);
    devices.clear();
}

}  // namespace tavrix
