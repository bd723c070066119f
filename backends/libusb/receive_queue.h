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

// Far more than any backlog of replies (the longest is 9 bytes, and a run
// awaits one at a time); a device that sends more than this unasked, e.g.
// while the run waits for the user's answer, is streaming, and keeping it
// all would let it take any amount of memory.
constexpr std::size_t receiveQueueCapacity = 64 * 1024;

struct ReceiveQueue {
    std::mutex mutex;
    std::condition_variable arrived;
    std::deque<uint8_t> bytes;
    // The libusb error that ended reception (0 while the reader runs).
    int failure = 0;
    // Bytes were dropped because the queue was full; what is queued no
    // longer says what the device sent. Cleared by clearQueued.
    bool overflowed = false;
    // The count the last queue check handed out, until a read or a flush
    // starts a new exchange.
    std::size_t reportedCount = 0;
};

// Appends what fits; the rest is dropped and the queue marked overflowed.
void appendReceived(ReceiveQueue& queue, const uint8_t* data, std::size_t count);
// Reception has ended for good, e.g. because the device left the bus.
void markReceptionFailed(ReceiveQueue& queue, int libusbError);

// The number of queued bytes. When the queue is empty, or holds no more
// than the previous check reported, it first waits up to `wait` for bytes
// to arrive, so that a caller polling in a loop sleeps between checks; it
// returns as soon as the reader queues something. Returns 0; the overflow
// error while the queue is overflowed; or, once reception has failed, the
// failure when the check has nothing new to report (the queue is empty, or
// holds only what was reported before): bytes that arrived before the
// device left are still reported once, and can be read after the failure.
int countQueued(ReceiveQueue& queue, std::chrono::microseconds wait, uint32_t& count);
// Takes exactly count bytes from the front; false, taking nothing, when
// fewer are queued.
bool takeQueued(ReceiveQueue& queue, uint8_t* out, uint32_t count);
// Drops every queued byte and an overflow with them.
void clearQueued(ReceiveQueue& queue);

}  // namespace tavrix
