#pragma once
// The bounded wait for a device reply, and the transaction every
// bootloader command is made of.
#include <cstdint>

#include "device/device_library.h"

namespace tavrix {

enum class WaitOutcome { Ready, TimedOut, QueueError };

// Polls the receive queue, without sleeping, until at least `count` bytes
// are queued (Ready), a check fails (QueueError) or 100 ms have passed by
// the tick counter (TimedOut). Reads nothing.
WaitOutcome waitForReply(DeviceHandle handle, uint32_t count);

enum class TransactionResult {
    Replied,    // the reply was read into the caller's buffer
    NoReply,    // the wait timed out; counts as success, nothing was read
    Failed,     // the write, the queue check or the read failed
};

// Writes the whole request in one call, waits for replySize bytes and, if
// they came in time, reads exactly that many into reply.
TransactionResult transact(DeviceHandle handle, const uint8_t* request, uint32_t requestSize,
                           uint8_t* reply, uint32_t replySize);

// The second half of a transaction, for replies that come in parts.
TransactionResult awaitReply(DeviceHandle handle, uint8_t* reply, uint32_t replySize);

}  // namespace tavrix
