#include "backends/libusb/receive_queue.h"

#include <algorithm>

namespace tavrix {

void appendReceived(ReceiveQueue& queue, const uint8_t* data, std::size_t count) {
    {
        std::lock_guard<std::mutex> guard(queue.mutex);
        queue.bytes.insert(queue.bytes.end(), data, data + count);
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
    if (queue.bytes.empty() && queue.failure == 0) {
        queue.arrived.wait_for(lock, wait,
                               [&] { return !queue.bytes.empty() || queue.failure != 0; });
    }
    count = static_cast<uint32_t>(queue.bytes.size());
    return count > 0 ? 0 : queue.failure;
}

bool takeQueued(ReceiveQueue& queue, uint8_t* out, uint32_t count) {
    std::lock_guard<std::mutex> guard(queue.mutex);
    if (queue.bytes.size() < count) return false;
    std::copy_n(queue.bytes.begin(), count, out);
    queue.bytes.erase(queue.bytes.begin(), queue.bytes.begin() + count);
    return true;
}

void clearQueued(ReceiveQueue& queue) {
    std::lock_guard<std::mutex> guard(queue.mutex);
    queue.bytes.clear();
}

}  // namespace tavrix
