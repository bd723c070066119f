#include "bench/traced_library.h"

#include <mutex>

namespace tavrix::bench {
namespace {

DeviceLibrary inner{};
std::mutex traceMutex;
std::vector<TracedRequest> trace;

DeviceStatus TAVRIX_DEVICE_API countDevices(uint32_t* count) { return inner.countDevices(count); }

DeviceStatus TAVRIX_DEVICE_API getProductString(uint32_t index, char* buffer256, uint32_t option) {
    return inner.getProductString(index, buffer256, option);
}

DeviceStatus TAVRIX_DEVICE_API openByIndex(uint32_t index, DeviceHandle* handle) {
    return inner.openByIndex(index, handle);
}

DeviceStatus TAVRIX_DEVICE_API closeHandle(DeviceHandle handle) { return inner.closeHandle(handle); }

DeviceStatus TAVRIX_DEVICE_API readBytes(DeviceHandle handle, void* buffer, uint32_t count,
                                         uint32_t* done, void* completion) {
    return inner.readBytes(handle, buffer, count, done, completion);
}

DeviceStatus TAVRIX_DEVICE_API writeBytes(DeviceHandle handle, const void* buffer, uint32_t count,
                                          uint32_t* done, void* completion) {
    TracedRequest request;
    request.writtenAt = std::chrono::steady_clock::now();
    request.command = count > 0 ? *static_cast<const uint8_t*>(buffer) : 0;
    request.size = count;
    {
        std::lock_guard<std::mutex> guard(traceMutex);
        trace.push_back(request);
    }
    return inner.writeBytes(handle, buffer, count, done, completion);
}

DeviceStatus TAVRIX_DEVICE_API flushBuffers(DeviceHandle handle, uint32_t transmit,
                                            uint32_t receive) {
    return inner.flushBuffers(handle, transmit, receive);
}

DeviceStatus TAVRIX_DEVICE_API checkReceiveQueue(DeviceHandle handle, uint32_t* queued,
                                                 uint32_t* queueStatus) {
    return inner.checkReceiveQueue(handle, queued, queueStatus);
}

}  // namespace

DeviceLibrary tracedLibrary(const DeviceLibrary& wrapped) {
    inner = wrapped;
    std::lock_guard<std::mutex> guard(traceMutex);
    trace.clear();
    return DeviceLibrary{countDevices, getProductString, openByIndex,  closeHandle,
                         readBytes,    writeBytes,       flushBuffers, checkReceiveQueue};
}

std::vector<TracedRequest> takeTrace() {
    std::lock_guard<std::mutex> guard(traceMutex);
    return std::move(trace);
}

}  // namespace tavrix::bench
