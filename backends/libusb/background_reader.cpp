#include "backends/libusb/background_reader.h"

namespace tavrix {
namespace {

// Large enough that a reply never needs a second transfer; a whole number
// of packets at every bus speed, so the device may fill it.
constexpr int readerBufferSize = 4096;

// The transfer will not be submitted again. When a close has given up on
// it, the callback is the last to touch the reader and frees it.
void finishReader(BackgroundReader& reader, int failure) {
    if (failure != 0) markReceptionFailed(reader.queue, failure);
    std::shared_ptr<BackgroundReader> owned;
    {
        // Notified under the lock: a close waiting for this may free the
        // reader as soon as it can see the flag.
        std::lock_guard<std::mutex> guard(reader.queue.mutex);
        reader.active = false;
        reader.stopped.notify_all();
        owned = std::move(reader.ownedByCallback);
    }
    if (owned) {
        libusb_free_transfer(owned->transfer);
        owned->transfer = nullptr;
    }
    // `owned` goes last, with the reader it holds.
}

}  // namespace

void LIBUSB_CALL readerDone(libusb_transfer* transfer) {
    auto& reader = *static_cast<BackgroundReader*>(transfer->user_data);
    // A bus error (a flaky cable or hub) or a stalled endpoint is survived;
    // it ends reception only when it keeps coming back.
    int failure = LIBUSB_SUCCESS;
    switch (transfer->status) {
        case LIBUSB_TRANSFER_COMPLETED:
            appendReceived(reader.queue, transfer->buffer,
                           static_cast<std::size_t>(transfer->actual_length));
            break;
        case LIBUSB_TRANSFER_TIMED_OUT:
            break;  // no timeout is set; harmless if a platform adds one
        case LIBUSB_TRANSFER_CANCELLED:
            return finishReader(reader, 0);
        case LIBUSB_TRANSFER_NO_DEVICE:
            return finishReader(reader, LIBUSB_ERROR_NO_DEVICE);
        case LIBUSB_TRANSFER_ERROR:
            failure = LIBUSB_ERROR_IO;
            break;
        case LIBUSB_TRANSFER_STALL:
            failure = LIBUSB_ERROR_PIPE;
            break;
        default:
            return finishReader(reader, LIBUSB_ERROR_IO);
    }
    int result = LIBUSB_SUCCESS;
    {
        // Checked and resubmitted under the lock, so that a close either
        // finds the transfer in flight (and cancels it), or finds it halted
        // (and frees it), or keeps it from being submitted again.
        std::lock_guard<std::mutex> guard(reader.queue.mutex);
        if (transfer->status == LIBUSB_TRANSFER_COMPLETED) reader.failuresInARow = 0;
        if (!reader.closing) {
            if (failure != LIBUSB_SUCCESS && reader.failuresInARow >= readerRetriesInARow) {
                result = failure;
            } else {
                if (failure != LIBUSB_SUCCESS) ++reader.failuresInARow;
                if (transfer->status == LIBUSB_TRANSFER_STALL) {
                    // Clearing the halt waits for the device's answer, which
                    // the event thread, running this callback, must not do.
                    reader.halted = true;
                    return;
                }
                result = libusb_submit_transfer(transfer);
                if (result == LIBUSB_SUCCESS) return;
            }
        }
    }
    finishReader(reader, result);
}

void clearReaderHalt(BackgroundReader& reader, libusb_device_handle* handle) {
    {
        std::lock_guard<std::mutex> guard(reader.queue.mutex);
        if (!reader.halted) return;
        // From here the transfer is this call's to resubmit or to finish.
        reader.halted = false;
    }
    int result = libusb_clear_halt(handle, reader.transfer->endpoint);
    {
        std::lock_guard<std::mutex> guard(reader.queue.mutex);
        if (reader.closing) {
            result = LIBUSB_SUCCESS;
        } else if (result == LIBUSB_SUCCESS) {
            result = libusb_submit_transfer(reader.transfer);
            if (result == LIBUSB_SUCCESS) return;
        }
    }
    finishReader(reader, result);
}

int startReader(const std::shared_ptr<BackgroundReader>& reader, libusb_device_handle* handle,
                uint8_t endpoint) {
    reader->transfer = libusb_alloc_transfer(0);
    if (!reader->transfer) return LIBUSB_ERROR_NO_MEM;
    reader->buffer.assign(readerBufferSize, 0);
    libusb_fill_bulk_transfer(reader->transfer, handle, endpoint, reader->buffer.data(),
                              readerBufferSize, readerDone, reader.get(), 0);
    {
        std::lock_guard<std::mutex> guard(reader->queue.mutex);
        reader->active = true;
    }
    int result = libusb_submit_transfer(reader->transfer);
    if (result != LIBUSB_SUCCESS) {
        {
            std::lock_guard<std::mutex> guard(reader->queue.mutex);
            reader->active = false;
        }
        libusb_free_transfer(reader->transfer);
        reader->transfer = nullptr;
    }
    return result;
}

bool stopReader(const std::shared_ptr<BackgroundReader>& reader, std::chrono::milliseconds wait) {
    if (!reader->transfer) return true;
    std::unique_lock<std::mutex> lock(reader->queue.mutex);
    reader->closing = true;
    if (reader->halted) {
        // Not in flight: nothing can complete it any more.
        reader->halted = false;
        reader->active = false;
    }
    if (reader->active) {
        lock.unlock();
        // Not found: the transfer is completing right now; its callback sees
        // `closing` and does not submit it again.
        libusb_cancel_transfer(reader->transfer);
        lock.lock();
        if (!reader->stopped.wait_for(lock, wait, [&] { return !reader->active; })) {
            // Decided under the lock the callback takes to finish, so
            // exactly one of the two frees the transfer.
            reader->ownedByCallback = reader;
            return false;
        }
    }
    lock.unlock();
    libusb_free_transfer(reader->transfer);
    reader->transfer = nullptr;
    return true;
}

}  // namespace tavrix
