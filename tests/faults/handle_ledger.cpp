#include "tests/faults/handle_ledger.h"

#include <set>

namespace tavrix::faults {
namespace {

// Runs are made on one thread at a time; the ledger needs no lock.
DeviceLibrary inner{};
std::set<DeviceHandle> openHandles;
HandleAccount account;
unsigned callLimit = 0;
constexpr DeviceStatus statusOverLimit = 0xFFFF;

// Counts the call; false once the calls ran past the limit.
bool admit() {
    ++account.calls;
    if (callLimit != 0 && account.calls > callLimit) account.overLimit = true;
    return !account.overLimit;
}

DeviceStatus TAVRIX_DEVICE_API countDevices(uint32_t* count) {
    if (!admit()) return statusOverLimit;
    return inner.countDevices(count);
}

DeviceStatus TAVRIX_DEVICE_API getProductString(uint32_t index, char* buffer256, uint32_t option) {
    if (!admit()) return statusOverLimit;
    return inner.getProductString(index, buffer256, option);
}

DeviceStatus TAVRIX_DEVICE_API openByIndex(uint32_t index, DeviceHandle* handle) {
    if (!admit()) return statusOverLimit;
    const DeviceStatus status = inner.openByIndex(index, handle);
    if (status == statusOk && handle && *handle != noDevice) {
        ++account.opened;
        openHandles.insert(*handle);
    }
    return status;
}

DeviceStatus TAVRIX_DEVICE_API closeHandle(DeviceHandle handle) {
    if (!admit()) return statusOverLimit;
    const DeviceStatus status = inner.closeHandle(handle);
    openHandles.erase(handle);
    if (status != statusOk) ++account.failedCloses;
    return status;
}

DeviceStatus TAVRIX_DEVICE_API readBytes(DeviceHandle handle, void* buffer, uint32_t count,
                                         uint32_t* done, void* completion) {
    if (!admit()) return statusOverLimit;
    return inner.readBytes(handle, buffer, count, done, completion);
}

DeviceStatus TAVRIX_DEVICE_API writeBytes(DeviceHandle handle, const void* buffer, uint32_t count,
                                          uint32_t* done, void* completion) {
    if (!admit()) return statusOverLimit;
    return inner.writeBytes(handle, buffer, count, done, completion);
}

DeviceStatus TAVRIX_DEVICE_API flushBuffers(DeviceHandle handle, uint32_t transmit,
                                            uint32_t receive) {
    if (!admit()) return statusOverLimit;
    return inner.flushBuffers(handle, transmit, receive);
}

DeviceStatus TAVRIX_DEVICE_API checkReceiveQueue(DeviceHandle handle, uint32_t* queued,
                                                 uint32_t* queueStatus) {
    if (!admit()) return statusOverLimit;
    return inner.checkReceiveQueue(handle, queued, queueStatus);
}

}  // namespace

DeviceLibrary ledgerLibrary(const DeviceLibrary& wrapped) {
    inner = wrapped;
    openHandles.clear();
    account = {};
    return DeviceLibrary{countDevices, getProductString, openByIndex,  closeHandle,
                         readBytes,    writeBytes,       flushBuffers, checkReceiveQueue};
}

void setCallLimit(unsigned limit) { callLimit = limit; }

HandleAccount handleAccount() {
    HandleAccount result = account;
    result.neverClosed = static_cast<unsigned>(openHandles.size());
    return result;
}

}  // namespace tavrix::faults
