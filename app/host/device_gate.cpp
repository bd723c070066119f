#include "app/host/device_gate.h"

#include <algorithm>
#include <atomic>
#include <mutex>
#include <vector>

#include "device/protocol.h"
#include "device/services.h"

namespace tavrix {
namespace {

DeviceLibrary inner{};
std::mutex gate;
// Guarded by gate: the handles opened through the gate and not yet closed.
std::vector<DeviceHandle> openHandles;
// Atomic: read once the gate is shut for good.
std::atomic<DeviceReached> reached{DeviceReached::Nothing};

DeviceReached reachedBy(const uint8_t* request, uint32_t size) {
    if (!request || size == 0) return DeviceReached::Nothing;
    const auto enter = makeEnterBootloaderRequest();
    if (size == enter.size() && std::equal(enter.begin(), enter.end(), request))
        return DeviceReached::Switched;
    const auto command = static_cast<BootloaderCommand>(request[0]);
    if ((command == BootloaderCommand::ErasePage && size == erasePageRequestSize) ||
        (command == BootloaderCommand::WriteBlock && size == writeBlockRequestSize) ||
        (command == BootloaderCommand::WriteSignature && size == writeSignatureRequestSize))
        return DeviceReached::FlashTouched;
    // A run restarts the device only after a verified writing.
    if (command == BootloaderCommand::ResetDevice && size == resetDeviceRequestSize &&
        reached.load() == DeviceReached::FlashTouched)
        return DeviceReached::Restarted;
    return DeviceReached::Nothing;
}

DeviceStatus TAVRIX_DEVICE_API countDevices(uint32_t* count) {
    std::lock_guard<std::mutex> guard(gate);
    return inner.countDevices(count);
}

DeviceStatus TAVRIX_DEVICE_API getProductString(uint32_t index, char* buffer256, uint32_t option) {
    std::lock_guard<std::mutex> guard(gate);
    return inner.getProductString(index, buffer256, option);
}

DeviceStatus TAVRIX_DEVICE_API openByIndex(uint32_t index, DeviceHandle* handle) {
    std::lock_guard<std::mutex> guard(gate);
    const DeviceStatus status = inner.openByIndex(index, handle);
    if (status == statusOk && handle && *handle != noDevice) openHandles.push_back(*handle);
    return status;
}

DeviceStatus TAVRIX_DEVICE_API closeHandle(DeviceHandle handle) {
    std::lock_guard<std::mutex> guard(gate);
    // The caller gives the handle up whatever the status says.
    std::erase(openHandles, handle);
    return inner.closeHandle(handle);
}

DeviceStatus TAVRIX_DEVICE_API readBytes(DeviceHandle handle, void* buffer, uint32_t count,
                                         uint32_t* done, void* completion) {
    std::lock_guard<std::mutex> guard(gate);
    return inner.readBytes(handle, buffer, count, done, completion);
}

DeviceStatus TAVRIX_DEVICE_API writeBytes(DeviceHandle handle, const void* buffer, uint32_t count,
                                          uint32_t* done, void* completion) {
    std::lock_guard<std::mutex> guard(gate);
    const DeviceReached step = reachedBy(static_cast<const uint8_t*>(buffer), count);
    if (step > reached.load()) reached.store(step);
    return inner.writeBytes(handle, buffer, count, done, completion);
}

DeviceStatus TAVRIX_DEVICE_API flushBuffers(DeviceHandle handle, uint32_t flushTransmit,
                                            uint32_t flushReceive) {
    std::lock_guard<std::mutex> guard(gate);
    return inner.flushBuffers(handle, flushTransmit, flushReceive);
}

DeviceStatus TAVRIX_DEVICE_API checkReceiveQueue(DeviceHandle handle, uint32_t* queued,
                                                 uint32_t* queueStatus) {
    std::lock_guard<std::mutex> guard(gate);
    return inner.checkReceiveQueue(handle, queued, queueStatus);
}

}  // namespace

void installDeviceGate() {
    std::lock_guard<std::mutex> guard(gate);
    // An incomplete table stays as it is; the gate never wraps itself.
    const DeviceLibrary& installed = services().library;
    if (!isComplete(installed) || installed.countDevices == countDevices) return;
    inner = installed;
    openHandles.clear();
    reached.store(DeviceReached::Nothing);
    services().library =
        DeviceLibrary{countDevices, getProductString, openByIndex,  closeHandle,
                      readBytes,    writeBytes,       flushBuffers, checkReceiveQueue};
}

unsigned closeDeviceForGood() {
    // Never unlocked: the run must not reach the device again, and the
    // process ends before it would notice.
    gate.lock();
    unsigned closed = 0;
    for (const DeviceHandle handle : openHandles) {
        if (inner.closeHandle) inner.closeHandle(handle);
        ++closed;
    }
    openHandles.clear();
    return closed;
}

DeviceReached deviceReached() {
    return reached.load();
}

}  // namespace tavrix
