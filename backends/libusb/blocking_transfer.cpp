#include "backends/libusb/blocking_transfer.h"

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>

namespace tavrix {
namespace {

// Beyond the transfer's own timeout, how long to wait for libusb to report
// it, and again after cancelling it, before giving up on it.
constexpr auto reportGrace = std::chrono::seconds(2);

struct Completion {
    std::mutex mutex;
    std::condition_variable done;
    bool finished = false;
};

// Runs on the event thread.
void LIBUSB_CALL transferDone(libusb_transfer* transfer) {
    auto* completion = static_cast<Completion*>(transfer->user_data);
    // Notified under the lock: once the waiter sees `finished` it frees the
    // transfer and the completion, so neither is touched after the unlock.
    std::lock_guard<std::mutex> guard(completion->mutex);
    completion->finished = true;
    completion->done.notify_all();
}

int errorFor(libusb_transfer_status status) {
    switch (status) {
        case LIBUSB_TRANSFER_COMPLETED:
            return LIBUSB_SUCCESS;
        case LIBUSB_TRANSFER_TIMED_OUT:
            return LIBUSB_ERROR_TIMEOUT;
        case LIBUSB_TRANSFER_STALL:
            return LIBUSB_ERROR_PIPE;
        case LIBUSB_TRANSFER_NO_DEVICE:
            return LIBUSB_ERROR_NO_DEVICE;
        case LIBUSB_TRANSFER_OVERFLOW:
            return LIBUSB_ERROR_OVERFLOW;
        default:
            return LIBUSB_ERROR_IO;
    }
}

// Submits the filled transfer, waits for it and frees it. Returns a libusb
// error code and the bytes transferred. `abandoned`: libusb never reported
// the transfer, which keeps it, and its buffer must stay allocated too.
int submitAndWait(libusb_transfer* transfer, int& transferred, bool& abandoned) {
    transferred = 0;
    abandoned = false;
    auto* completion = new Completion;
    transfer->callback = transferDone;
    transfer->user_data = completion;
    int result = libusb_submit_transfer(transfer);
    if (result != LIBUSB_SUCCESS) {
        delete completion;
        libusb_free_transfer(transfer);
        return result;
    }
    std::unique_lock<std::mutex> lock(completion->mutex);
    const auto deadline = std::chrono::milliseconds(transfer->timeout) + reportGrace;
    if (!completion->done.wait_for(lock, deadline, [&] { return completion->finished; })) {
        lock.unlock();
        libusb_cancel_transfer(transfer);
        lock.lock();
        if (!completion->done.wait_for(lock, reportGrace, [&] { return completion->finished; })) {
            // libusb still owns the transfer; it may yet complete it, so the
            // transfer and its completion stay allocated for good.
            abandoned = true;
            return LIBUSB_ERROR_TIMEOUT;
        }
    }
    lock.unlock();
    result = errorFor(transfer->status);
    transferred = transfer->actual_length;
    delete completion;
    libusb_free_transfer(transfer);
    return result;
}

}  // namespace

int bulkOut(libusb_device_handle* handle, uint8_t endpoint, const uint8_t* data, uint32_t count,
            uint32_t& written) {
    written = 0;
    libusb_transfer* transfer = libusb_alloc_transfer(0);
    if (!transfer) return LIBUSB_ERROR_NO_MEM;
    // libusb takes a non-const buffer for both directions; an OUT transfer
    // only reads it.
    libusb_fill_bulk_transfer(transfer, handle, endpoint, const_cast<uint8_t*>(data),
                              static_cast<int>(count), nullptr, nullptr,
                              blockingTransferTimeoutMilliseconds);
    int transferred = 0;
    bool abandoned = false;
    // An abandoned OUT transfer only ever reads the caller's buffer, and
    // usbfs copied it at submission.
    int result = submitAndWait(transfer, transferred, abandoned);
    written = static_cast<uint32_t>(transferred);
    if (result == LIBUSB_SUCCESS && written != count) return LIBUSB_ERROR_IO;
    return result;
}

int getDescriptor(libusb_device_handle* handle, uint8_t type, uint8_t index, uint16_t language,
                  uint8_t* data, uint16_t capacity) {
    libusb_transfer* transfer = libusb_alloc_transfer(0);
    if (!transfer) return LIBUSB_ERROR_NO_MEM;
    // The setup packet and the data stage share one buffer.
    auto* buffer = new uint8_t[LIBUSB_CONTROL_SETUP_SIZE + capacity];
    libusb_fill_control_setup(buffer, LIBUSB_ENDPOINT_IN, LIBUSB_REQUEST_GET_DESCRIPTOR,
                              static_cast<uint16_t>(type << 8 | index), language, capacity);
    libusb_fill_control_transfer(transfer, handle, buffer, nullptr, nullptr,
                                 blockingTransferTimeoutMilliseconds);
    int transferred = 0;
    bool abandoned = false;
    int result = submitAndWait(transfer, transferred, abandoned);
    if (abandoned) return result;  // the device may still write into the buffer
    if (result == LIBUSB_SUCCESS) {
        std::memcpy(data, buffer + LIBUSB_CONTROL_SETUP_SIZE, static_cast<std::size_t>(transferred));
        result = transferred;
    }
    delete[] buffer;
    return result;
}

}  // namespace tavrix
