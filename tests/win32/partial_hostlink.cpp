// Operations of a device library that has no device; see partial_hostlink.def
// for the ordinal it lacks.
#include "device/device_library.h"

extern "C" {

DeviceStatus TAVRIX_DEVICE_API countDevices(uint32_t* count) {
    *count = 0;
    return 0;
}
DeviceStatus TAVRIX_DEVICE_API getProductString(uint32_t, char*, uint32_t) { return 1; }
DeviceStatus TAVRIX_DEVICE_API openByIndex(uint32_t, DeviceHandle*) { return 1; }
DeviceStatus TAVRIX_DEVICE_API closeHandle(DeviceHandle) { return 1; }
DeviceStatus TAVRIX_DEVICE_API readBytes(DeviceHandle, void*, uint32_t, uint32_t*, void*) { return 1; }
DeviceStatus TAVRIX_DEVICE_API writeBytes(DeviceHandle, const void*, uint32_t, uint32_t*, void*) { return 1; }
DeviceStatus TAVRIX_DEVICE_API checkReceiveQueue(DeviceHandle, uint32_t*, uint32_t*) { return 1; }

}  // extern "C"
