// A hostlink.dll built wrongly, for the calling-convention test: it hands
// every call on to the simulated device (hostlink.dll beside the program),
// but its functions are declared in one of two wrong ways:
//   TAVRIX_MISDECLARED_CDECL           every function cdecl, not stdcall;
//   TAVRIX_MISDECLARED_EXTRA_ARGUMENT  stdcall, but checkReceiveQueue takes
//                                      one argument more than the program passes.
#include <cstdlib>
#include <string>

#include "backends/hostlink/hostlink_library.h"

#if defined(TAVRIX_MISDECLARED_CDECL)
#define MISDECLARED_API __cdecl
#else
#define MISDECLARED_API __stdcall
#endif

namespace {

const DeviceLibrary& simulated() {
    static const DeviceLibrary library = [] {
        DeviceLibrary bound{};
        std::string error;
        if (!tavrix::loadHostlinkLibrary(bound, error)) std::abort();
        return bound;
    }();
    return library;
}

}  // namespace

extern "C" {

DeviceStatus MISDECLARED_API countDevices(uint32_t* count) {
    return simulated().countDevices(count);
}
DeviceStatus MISDECLARED_API getProductString(uint32_t index, char* buffer256, uint32_t option) {
    return simulated().getProductString(index, buffer256, option);
}
DeviceStatus MISDECLARED_API openByIndex(uint32_t index, DeviceHandle* handle) {
    return simulated().openByIndex(index, handle);
}
DeviceStatus MISDECLARED_API closeHandle(DeviceHandle handle) {
    return simulated().closeHandle(handle);
}
DeviceStatus MISDECLARED_API readBytes(DeviceHandle handle, void* buffer, uint32_t count,
                                       uint32_t* done, void* completion) {
    return simulated().readBytes(handle, buffer, count, done, completion);
}
DeviceStatus MISDECLARED_API writeBytes(DeviceHandle handle, const void* buffer, uint32_t count,
                                        uint32_t* done, void* completion) {
    return simulated().writeBytes(handle, buffer, count, done, completion);
}
DeviceStatus MISDECLARED_API flushBuffers(DeviceHandle handle, uint32_t flushTransmit,
                                          uint32_t flushReceive) {
    return simulated().flushBuffers(handle, flushTransmit, flushReceive);
}
#if defined(TAVRIX_MISDECLARED_EXTRA_ARGUMENT)
DeviceStatus MISDECLARED_API checkReceiveQueue(DeviceHandle handle, uint32_t* queued,
                                               uint32_t* queueStatus, uint32_t) {
    return simulated().checkReceiveQueue(handle, queued, queueStatus);
}
#else
DeviceStatus MISDECLARED_API checkReceiveQueue(DeviceHandle handle, uint32_t* queued,
                                               uint32_t* queueStatus) {
    return simulated().checkReceiveQueue(handle, queued, queueStatus);
}
#endif

}  // extern "C"
