#pragma once
// The eight device library operations, each made as a locked call: take
// deviceLock, call the installed library once, release the lock. The only
// way the core reaches the device library.
#include <cstdint>

#include "device/device_library.h"
#include "device/services.h"

namespace tavrix {

// The status of a count that no bus can hold; the library reported success.
constexpr DeviceStatus statusImplausibleCount = 0xFFFFFFFF;

// A count above mostDevicesOnBus fails with statusImplausibleCount and a
// count of 0, as if the library had failed.
DeviceStatus lockedCountDevices(uint32_t* count);
DeviceStatus lockedGetProductString(uint32_t index, char* buffer256, uint32_t option);
DeviceStatus lockedOpenByIndex(uint32_t index, DeviceHandle* handle);
DeviceStatus lockedCloseHandle(DeviceHandle handle);
DeviceStatus lockedReadBytes(DeviceHandle handle, void* buffer, uint32_t count);
DeviceStatus lockedWriteBytes(DeviceHandle handle, const void* buffer, uint32_t count);
// Both flags set: transmit and receive buffers.
DeviceStatus lockedFlushBuffers(DeviceHandle handle);
DeviceStatus lockedCheckReceiveQueue(DeviceHandle handle, uint32_t* queued);

}  // namespace tavrix
