#include "backends/libusb/receive_queue.h"

#include <algorithm>

#include <libusb.h>

namespace tavrix {

void appendReceived(ReceiveQueue& queue, const uint8_t* data, std::size_t count) {
    {
        std::lock_guard<std::mutex> guard(queue.mutex);
        const std::size_t room = receiveQueueCapacity - queue.bytes.size();
        if (count > room) queue.overflowed = true;
        const std::size_t kept = std::min(count, room);
        queue.bytes.insert(queue.bytes.end(), data, data + kept);
    }
    queue.arrived.notify_all();
}

void markReceptionFailed(ReceiveQueue& queue, int libusbError) {
    {
        std::lock_guard<std::mutex> guard(queue.mutex);
        queue.failure = libusbError;
    }
    queue.arrived.notify_all();
}

int countQueued(ReceiveQueue& queue, std::chrono::microseconds wait, uint32_t& count) {
    std::unique_lock<std::mutex> lock(queue.mutex);
    // Nothing new since the caller last looked: sleep until the reader
    // brings more (a partial reply, or a surplus byte, must not make the
    // caller's loop spin).
    const std::size_t seen = queue.bytes.empty() ? 0 : queue.reportedCount;
    queue.arrived.wait_for(lock, wait, [&] {
        return queue.bytes.size() > seen || queue.failure != 0 || queue.overflowed;
    });
    count = 0;
    if (queue.overflowed) return LIBUSB_ERROR_OVERFLOW;
    // Reception has ended and the caller has seen every byte there is:
    // repeating the count would keep its loop going, at once each time,
    // until its own time runs out. The bytes can still be read.
    if (queue.failure != 0 && queue.bytes.size() <= seen) return queue.failure;
    queue.reportedCount = queue.bytes.size();
    count = static_cast<uint32_t>(queue.bytes.size());
    return 0;
}

bool takeQueued(ReceiveQueue& queue, uint8_t* out, uint32_t count) {
    std::lock_guard<std::mutex> guard(queue.mutex);
    if (queue.bytes.size() < count) return false;
    std::copy_n(queue.bytes.begin(), count, out);
    queue.bytes.erase(queue.bytes.begin(), queue.bytes.begin() + count);
    // A read starts the caller's next exchange: what is left counts as new.
    queue.reportedCount = 0;
    return true;
}

void clearQueued(ReceiveQueue& queue) {
    std::lock_guard<std::mutex> guard(queue.mutex);
    queue.bytes.clear();
    queue.overflowed = false;
    queue.reportedCount = 0;
}

}  // namespace tavrix
