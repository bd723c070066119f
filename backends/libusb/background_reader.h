#pragma once
// The bulk IN transfer an open device keeps in flight, and everything its
// completion callback touches. The callback runs on the event thread and
// may come after the device's close has given up waiting for it, so the
// reader is shared: the open device holds it, and a close that gives up
// hands it to the callback, which frees it with its transfer.
#include <libusb.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <vector>

#include "backends/libusb/receive_queue.h"

namespace tavrix {

// Bus errors or stalls in a row, each followed by a resubmission, that
// the reader survives; the next one ends reception. A completed transfer
// starts the count afresh.
constexpr unsigned readerRetriesInARow = 3;

struct BackgroundReader {
    ReceiveQueue queue;
    libusb_transfer* transfer = nullptr;
    std::vector<uint8_t> buffer;
    // Guarded by queue.mutex. The transfer is in flight, halted, or its
    // completion not yet handled while active is set; closing stops it from
    // being submitted again.
    bool active = false;
    bool closing = false;
    // Guarded by queue.mutex. The transfer came back stalled and waits,
    // not in flight, for clearReaderHalt.
    bool halted = false;
    unsigned failuresInARow = 0;
    std::condition_variable stopped;
    // Set by a close that gave up waiting: the reader then belongs to its
    // callback, which releases it once the transfer has come back. Should
    // libusb never complete the transfer, the reader stays allocated for
    // the rest of the process: a small leak, where freeing it could let a
    // late completion write into freed memory.
    std::shared_ptr<BackgroundReader> ownedByCallback;
};

// Allocates the transfer for endpoint and submits it. Returns a libusb
// error code; on failure no transfer is left.
int startReader(const std::shared_ptr<BackgroundReader>& reader, libusb_device_handle* handle,
                uint8_t endpoint);
// Cancels the transfer and waits up to `wait` for it to come back. True
// when it did (the transfer is freed); false when the callback now owns
// the reader and will free it.
bool stopReader(const std::shared_ptr<BackgroundReader>& reader, std::chrono::milliseconds wait);
// The transfer's completion callback; user_data is the reader.
void LIBUSB_CALL readerDone(libusb_transfer* transfer);
// When the device stalled the reader's endpoint: clears the halt on handle
// and resubmits the transfer, or, should either fail, ends reception. Waits
// for the device, so it is called from the caller's thread, never from the
// event thread, and never beside a close of handle.
void clearReaderHalt(BackgroundReader& reader, libusb_device_handle* handle);

}  // namespace tavrix
