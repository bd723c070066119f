#include "device/reply_wait.h"

#include "device/locked_calls.h"
#include "device/protocol.h"

namespace tavrix {

WaitOutcome waitForReply(DeviceHandle handle, uint32_t count) {
    const uint32_t start = tickCount();
    for (;;) {
        // Unsigned difference: correct across the 32-bit wrap of the counter.
        // Tested before each check, so none is made once the time is up.
        if (static_cast<uint32_t>(tickCount() - start) >= replyTimeoutMilliseconds)
            return WaitOutcome::TimedOut;
        uint32_t queued = 0;
        if (lockedCheckReceiveQueue(handle, &queued) != statusOk) return WaitOutcome::QueueError;
        if (queued >= count) return WaitOutcome::Ready;
    }
}

TransactionResult awaitReply(DeviceHandle handle, uint8_t* reply, uint32_t replySize) {
    switch (waitForReply(handle, replySize)) {
        case WaitOutcome::QueueError:
            return TransactionResult::Failed;
        case WaitOutcome::TimedOut:
            // A reply that misses the wait stays queued and becomes the next
            // read's reply; the command itself goes on as if it had succeeded.
            return TransactionResult::NoReply;
        case WaitOutcome::Ready:
            break;
    }
    if (lockedReadBytes(handle, reply, replySize) != statusOk) return TransactionResult::Failed;
    return TransactionResult::Replied;
}

TransactionResult transact(DeviceHandle handle, const uint8_t* request, uint32_t requestSize,
                           uint8_t* reply, uint32_t replySize) {
    if (lockedWriteBytes(handle, request, requestSize) != statusOk)
        return TransactionResult::Failed;
    return awaitReply(handle, reply, replySize);
}

}  // namespace tavrix
