// The platform services on the C++ standard library (Linux and other hosts).
#include <chrono>
#include <mutex>
#include <optional>
#include <thread>

#include "platform/platform.h"

namespace tavrix::platform {
namespace {
std::optional<std::mutex> deviceMutex;
}

uint32_t tickCount() {
    const auto now = std::chrono::steady_clock::now().time_since_epoch();
    // Truncation to 32 bits gives the wrapping millisecond counter.
    return static_cast<uint32_t>(
        std::chrono::duration_cast<std::chrono::milliseconds>(now).count());
}

void sleepMilliseconds(uint32_t milliseconds) {
    std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}

void createLock() { deviceMutex.emplace(); }
void destroyLock() { deviceMutex.reset(); }
void acquireLock() { deviceMutex->lock(); }
void releaseLock() { deviceMutex->unlock(); }

bool startDetachedThread(void (*entry)(void* argument), void* argument) {
    try {
        std::thread(entry, argument).detach();
        return true;
    } catch (const std::system_error&) {
        return false;
    }
}

}  // namespace tavrix::platform
