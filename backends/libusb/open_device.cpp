#include "backends/libusb/open_device.h"

#include <chrono>
#include <mutex>

#include "backends/libusb/blocking_transfer.h"
#include "backends/libusb/usb_ids.h"

namespace tavrix {
namespace {

// How long close waits for a cancelled reader to report back.
constexpr auto readerStopWait = std::chrono::seconds(2);

int findBulkEndpoints(libusb_device* device, OpenDevice& open) {
    libusb_config_descriptor* config = nullptr;
    int result = libusb_get_active_config_descriptor(device, &config);
    if (result != LIBUSB_SUCCESS) return result;
    for (int i = 0; i < config->bNumInterfaces; ++i) {
        const libusb_interface& interface = config->interface[i];
        if (interface.num_altsetting < 1) continue;
        const libusb_interface_descriptor& setting = interface.altsetting[0];
        if (setting.bInterfaceNumber != usb::vendorInterface) continue;
        for (int e = 0; e < setting.bNumEndpoints; ++e) {
            const libusb_endpoint_descriptor& endpoint = setting.endpoint[e];
            if ((endpoint.bmAttributes & LIBUSB_TRANSFER_TYPE_MASK) != LIBUSB_TRANSFER_TYPE_BULK)
                continue;
            if (endpoint.bEndpointAddress & LIBUSB_ENDPOINT_IN) {
                if (!open.inEndpoint) open.inEndpoint = endpoint.bEndpointAddress;
            } else if (!open.outEndpoint) {
                open.outEndpoint = endpoint.bEndpointAddress;
            }
        }
    }
    libusb_free_config_descriptor(config);
    return open.inEndpoint && open.outEndpoint ? LIBUSB_SUCCESS : LIBUSB_ERROR_NOT_FOUND;
}

}  // namespace

int openForTraffic(libusb_device* device, OpenDevice& open) {
    int result = libusb_open(device, &open.handle);
    if (result != LIBUSB_SUCCESS) {
        open.handle = nullptr;
        return result;
    }
    result = findBulkEndpoints(device, open);
    if (result == LIBUSB_SUCCESS) result = libusb_claim_interface(open.handle, usb::vendorInterface);
    if (result == LIBUSB_SUCCESS) {
        result = startReader(open.reader, open.handle, open.inEndpoint);
        if (result != LIBUSB_SUCCESS) libusb_release_interface(open.handle, usb::vendorInterface);
    }
    if (result != LIBUSB_SUCCESS) {
        libusb_close(open.handle);
        open.handle = nullptr;
    }
    return result;
}

void closeForTraffic(OpenDevice& open) {
    std::unique_lock<std::shared_mutex> exclusive(open.traffic);
    if (!open.handle) return;
    // A reader that does not report back in time is left to its callback
    // (background_reader.h); the handle is closed all the same, so the
    // device can be opened again.
    stopReader(open.reader, readerStopWait);
    libusb_release_interface(open.handle, usb::vendorInterface);
    libusb_close(open.handle);
    open.handle = nullptr;
}

void resumeReader(OpenDevice& open) {
    std::shared_lock<std::shared_mutex> shared(open.traffic);
    if (open.handle) clearReaderHalt(*open.reader, open.handle);
}

int writeBulk(OpenDevice& open, const uint8_t* data, uint32_t count, uint32_t& written) {
    written = 0;
    std::shared_lock<std::shared_mutex> shared(open.traffic);
    if (!open.handle) return LIBUSB_ERROR_NO_DEVICE;
    return bulkOut(open.handle, open.outEndpoint, data, count, written);
}

}  // namespace tavrix
