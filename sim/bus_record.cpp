#include "sim/bus_record.h"

#include <mutex>

#include "device/protocol.h"
#include "sim/simulated_bus.h"
#include "sim/unit_outcome.h"

namespace tavrix::sim {
namespace {

// The recording library's state. Never destroyed: a thread serving a shared
// bus may still be in a call as the process ends.
struct Recorder {
    std::mutex mutex;
    DeviceLibrary bus{};
    int deviceCount = 0;
    std::string path;
    std::string written;
};

Recorder& recorder() {
    static Recorder* instance = new Recorder;
    return *instance;
}

DeviceStatus recorded(DeviceStatus status) {
    Recorder& r = recorder();
    std::lock_guard<std::mutex> lock(r.mutex);
    std::string text = busRecordText(r.deviceCount);
    if (text != r.written && replaceFileWhole(r.path, text)) r.written = std::move(text);
    return status;
}

DeviceStatus TAVRIX_DEVICE_API recordedCountDevices(uint32_t* count) {
    return recorded(recorder().bus.countDevices(count));
}

DeviceStatus TAVRIX_DEVICE_API recordedGetProductString(uint32_t index, char* buffer256,
                                                        uint32_t option) {
    return recorded(recorder().bus.getProductString(index, buffer256, option));
}

DeviceStatus TAVRIX_DEVICE_API recordedOpenByIndex(uint32_t index, DeviceHandle* handle) {
    return recorded(recorder().bus.openByIndex(index, handle));
}

DeviceStatus TAVRIX_DEVICE_API recordedCloseHandle(DeviceHandle handle) {
    return recorded(recorder().bus.closeHandle(handle));
}

DeviceStatus TAVRIX_DEVICE_API recordedReadBytes(DeviceHandle handle, void* buffer, uint32_t count,
                                                 uint32_t* done, void* completion) {
    return recorded(recorder().bus.readBytes(handle, buffer, count, done, completion));
}

DeviceStatus TAVRIX_DEVICE_API recordedWriteBytes(DeviceHandle handle, const void* buffer,
                                                  uint32_t count, uint32_t* done,
                                                  void* completion) {
    return recorded(recorder().bus.writeBytes(handle, buffer, count, done, completion));
}

DeviceStatus TAVRIX_DEVICE_API recordedFlushBuffers(DeviceHandle handle, uint32_t flushTransmit,
                                                    uint32_t flushReceive) {
    return recorded(recorder().bus.flushBuffers(handle, flushTransmit, flushReceive));
}

DeviceStatus TAVRIX_DEVICE_API recordedCheckReceiveQueue(DeviceHandle handle, uint32_t* queued,
                                                         uint32_t* queueStatus) {
    return recorded(recorder().bus.checkReceiveQueue(handle, queued, queueStatus));
}

}  // namespace

std::string busRecordText(int deviceCount) {
    std::string text =
        "most units written at once: " + std::to_string(mostUnitsWrittenAtOnce()) + "\n";
    for (int device = 0; device < deviceCount; ++device) {
        text += "device " + std::to_string(device) + ": writes begun " +
                std::to_string(writesBegunCount(device)) + ", resets " +
                std::to_string(resetCount(device)) + ", signature " +
                (deviceSignature(device) == validationSignature ? "valid" : "invalid") + ", " +
                (devicePresent(device) ? "present" : "gone");
        // A place that a fresh unit took: what each of its units got.
        if (const std::vector<unsigned> units = writesByUnit(device); units.size() > 1) {
            text += ", writes per unit";
            for (const unsigned writes : units) {
                text += ' ';
                text += std::to_string(writes);
            }
        }
        text += "\n";
    }
    return text;
}

DeviceLibrary recordedBusLibrary(const DeviceLibrary& bus, int deviceCount,
                                 const std::string& path) {
    Recorder& r = recorder();
    {
        std::lock_guard<std::mutex> lock(r.mutex);
        r.bus = bus;
        r.deviceCount = deviceCount;
        r.path = path;
        r.written.clear();
    }
    // The bus as it starts, before any call.
    recorded(statusOk);
    return DeviceLibrary{recordedCountDevices, recordedGetProductString, recordedOpenByIndex,
                         recordedCloseHandle,  recordedReadBytes,        recordedWriteBytes,
                         recordedFlushBuffers, recordedCheckReceiveQueue};
}

}  // namespace tavrix::sim
