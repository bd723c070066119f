#include "backends/libusb/open_device.h"

#include <chrono>

#include "backends/libusb/blocking_transfer.h"
#include "backends/libusb/usb_ids.h"

namespace tavrix {
namespace {

// Large enough that a reply never needs a second transfer; a whole number
// of packets at every bus speed, so the device may fill it.
constexpr int readerBufferSize = 4096;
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

void stopReader(OpenDevice& open, int failure) {
    if (failure != 0) markReceptionFailed(open.queue, failure);
    // Notified under the lock: a close waiting for this may free the
    // device as soon as it can see the flag.
    std::lock_guard<std::mutex> guard(open.queue.mutex);
    open.readerActive = false;
    open.readerStopped.notify_all();
}

// Runs on the event thread whenever the reader's transfer ends.
void LIBUSB_CALL readerDone(libusb_transfer* transfer) {
    auto& open = *static_cast<OpenDevice*>(transfer->user_data);
    switch (transfer->status) {
        case LIBUSB_TRANSFER_COMPLETED:
            appendReceived(open.queue, transfer->buffer,
                           static_cast<std::size_t>(transfer->actual_length));
            break;
        case LIBUSB_TRANSFER_TIMED_OUT:
            break;  // no timeout is set; harmless if a platform adds one
        case LIBUSB_TRANSFER_CANCELLED:
            stopReader(open, 0);
            return;
        case LIBUSB_TRANSFER_NO_DEVICE:
            stopReader(open, LIBUSB_ERROR_NO_DEVICE);
            return;
        default:
            stopReader(open, LIBUSB_ERROR_IO);
            return;
    }
    int result = LIBUSB_SUCCESS;
    bool resubmitted = false;
    {
        // Checked and resubmitted under the lock, so that a close either
        // finds the transfer in flight (and cancels it) or keeps it from
        // being submitted again.
        std::lock_guard<std::mutex> guard(open.queue.mutex);
        if (!open.closing) {
            result = libusb_submit_transfer(transfer);
            resubmitted = result == LIBUSB_SUCCESS;
        }
    }
    if (!resubmitted) stopReader(open, result);
}

int startReader(OpenDevice& open) {
    open.reader = libusb_alloc_transfer(0);
    if (!open.reader) return LIBUSB_ERROR_NO_MEM;
    open.readerBuffer.assign(readerBufferSize, 0);
    libusb_fill_bulk_transfer(open.reader, open.handle, open.inEndpoint, open.readerBuffer.data(),
                              readerBufferSize, readerDone, &open, 0);
    {
        std::lock_guard<std::mutex> guard(open.queue.mutex);
        open.readerActive = true;
    }
    int result = libusb_submit_transfer(open.reader);
    if (result != LIBUSB_SUCCESS) {
        std::lock_guard<std::mutex> guard(open.queue.mutex);
        open.readerActive = false;
        libusb_free_transfer(open.reader);
        open.reader = nullptr;
    }
    return result;
}

// True when the reader has stopped and its transfer may be freed.
bool cancelReader(OpenDevice& open) {
    std::unique_lock<std::mutex> lock(open.queue.mutex);
    open.closing = true;
    if (!open.readerActive) return true;
    lock.unlock();
    // Not found: the transfer is completing right now; its callback sees
    // `closing` and does not submit it again.
    libusb_cancel_transfer(open.reader);
    lock.lock();
    return open.readerStopped.wait_for(lock, readerStopWait, [&] { return !open.readerActive; });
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
        result = startReader(open);
        if (result != LIBUSB_SUCCESS) libusb_release_interface(open.handle, usb::vendorInterface);
    }
    if (result != LIBUSB_SUCCESS) {
        libusb_close(open.handle);
        open.handle = nullptr;
    }
    return result;
}

void closeForTraffic(OpenDevice& open) {
    if (!open.handle) return;
    if (open.reader) {
        // A reader that never reports back keeps its transfer: freeing it
        // while libusb might still complete it would be worse than the leak.
        if (cancelReader(open)) libusb_free_transfer(open.reader);
        open.reader = nullptr;
    }
    libusb_release_interface(open.handle, usb::vendorInterface);
    libusb_close(open.handle);
    open.handle = nullptr;
}

int writeBulk(OpenDevice& open, const uint8_t* data, uint32_t count, uint32_t& written) {
    return bulkOut(open.handle, open.outEndpoint, data, count, written);
}

}  // namespace tavrix
