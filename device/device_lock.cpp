#include "device/device_lock.h"

#include <atomic>

#include "device/locked_calls.h"
#include "platform/platform.h"

namespace tavrix {
namespace {
std::atomic<bool> lockExists{false};

// Holds deviceLock for exactly one library call.
struct LockedScope {
    LockedScope() { platform::acquireLock(); }
    ~LockedScope() { platform::releaseLock(); }
    LockedScope(const LockedScope&) = delete;
    LockedScope& operator=(const LockedScope&) = delete;
};

const DeviceLibrary& library() { return services().library; }
}  // namespace

void initialiseDeviceLock() {
    platform::createLock();
    lockExists = true;
}

void destroyDeviceLock() {
    lockExists = false;
    platform::destroyLock();
}

bool deviceLockExists() { return lockExists; }

// Each call below takes the lock, calls the library once and releases the
// lock before the caller looks at the status or the out values.

DeviceStatus lockedCountDevices(uint32_t* count) {
    DeviceStatus status = statusOk;
    {
        LockedScope scope;
        status = library().countDevices(count);
    }
    // Judged here, once for every caller that walks the devices.
    if (status == statusOk && *count > mostDevicesOnBus) {
        *count = 0;
        return statusImplausibleCount;
    }
    return status;
}

DeviceStatus lockedGetProductString(uint32_t index, char* buffer256, uint32_t option) {
    LockedScope scope;
    return library().getProductString(index, buffer256, option);
}

DeviceStatus lockedOpenByIndex(uint32_t index, DeviceHandle* handle) {
    LockedScope scope;
    return library().openByIndex(index, handle);
}

DeviceStatus lockedCloseHandle(DeviceHandle handle) {
    LockedScope scope;
    return library().closeHandle(handle);
}

DeviceStatus lockedReadBytes(DeviceHandle handle, void* buffer, uint32_t count) {
    uint32_t done = 0;  // not examined: only the status decides
    LockedScope scope;
    return library().readBytes(handle, buffer, count, &done, nullptr);
}

DeviceStatus lockedWriteBytes(DeviceHandle handle, const void* buffer, uint32_t count) {
    uint32_t done = 0;  // not examined: only the status decides
    LockedScope scope;
    return library().writeBytes(handle, buffer, count, &done, nullptr);
}

DeviceStatus lockedFlushBuffers(DeviceHandle handle) {
    LockedScope scope;
    return library().flushBuffers(handle, 1, 1);
}

DeviceStatus lockedCheckReceiveQueue(DeviceHandle handle, uint32_t* queued) {
    uint32_t queueStatus = 0;  // not examined
    LockedScope scope;
    return library().checkReceiveQueue(handle, queued, &queueStatus);
}

}  // namespace tavrix
