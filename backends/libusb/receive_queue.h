#pragma once
// The bytes a device has sent and nobody has read yet. The background
// reader appends to it; the device library's queue check, read and flush
// work on it from the caller's thread.
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>

namespace tavrix {

struct ReceiveQueue {
    std::mutex mutex;
    std::condition_variable arrived;
    std::deque<uint8_t> bytes;
    // The libusb error that ended reception (0 while the reader runs).
    int failure = 0;
};

void appendReceived(ReceiveQueue& queue, const uint8_t* data, std::size_t count);
// Reception has ended for good, e.g. because the device left the bus.
void markReceptionFailed(ReceiveQueue& queue, int libusbError);

// The number of queued bytes. When none are queued it first waits up to
// `wait` for some to arrive, so that a caller polling in a loop does not
// keep a core busy. Returns 0, or the reception failure once the queue is
// empty: bytes that arrived before the device left are still handed out.
int countQueued(ReceiveQueue& queue, std::chrono::microseconds wait, uint32_t& count);
// Takes exactly count bytes from the front; false, taking nothing, when
// fewer are queued.
bool takeQueued(ReceiveQueue& queue, uint8_t* out, uint32_t count);
void clearQueued(ReceiveQueue& queue);

}  // namespace tavrix
