// The simulated bus as a shared library: the eight operations exported by
// name with C linkage, so that any front-end can be pointed at it. It runs
// in real time and is set up on the first call from the scenario named in
// TAVRIX_SIM_SCENARIO ("app-older" when unset). With TAVRIX_SIM_SHARED_BUS
// the processes that name the same bus share it (sim/shared_bus.h); with
// TAVRIX_SIM_BUS_RECORD the process that owns the bus keeps its record
// (sim/bus_record.h). Nothing starts before the first call, so no thread is
// ever started while the library is being loaded.
#include <cstdio>
#include <string>

#include "sim/bus_record.h"
#include "sim/environment.h"
#include "sim/shared_bus.h"
#include "sim/simulated_bus.h"

#if defined(_WIN32)
// Exported through module definition files (by name, or by ordinal for hostlink.dll).
#define TAVRIX_SIM_EXPORT
#else
#define TAVRIX_SIM_EXPORT __attribute__((visibility("default")))
#endif

namespace {

std::string scenarioFromEnvironment() {
    const std::string name = tavrix::sim::environmentValue("TAVRIX_SIM_SCENARIO");
    return name.empty() ? "app-older" : name;
}

// A bus of this process's own, as the scenario says.
DeviceLibrary ownBus() {
    using namespace tavrix::sim;
    const std::string name = scenarioFromEnvironment();
    BusConfig config;
    if (!scenarioConfig(name, config)) {
        std::fprintf(stderr, "tavrix-sim: unknown scenario \"%s\", using \"app-older\"\n",
                     name.c_str());
        scenarioConfig("app-older", config);
    }
    config.timeMode = TimeMode::Real;
    config.recordCalls = false;  // nobody reads them, and polling would pile them up
    resetBus(config);
    const std::string record = environmentValue("TAVRIX_SIM_BUS_RECORD");
    if (record.empty()) return simulatedLibrary();
    return recordedBusLibrary(simulatedLibrary(), static_cast<int>(config.devices.size()), record);
}

const DeviceLibrary& bus() {
    static const DeviceLibrary library = [] {
        const std::string shared = tavrix::sim::environmentValue("TAVRIX_SIM_SHARED_BUS");
        return shared.empty() ? ownBus() : tavrix::sim::joinSharedBus(shared, ownBus);
    }();
    return library;
}

}  // namespace

extern "C" {

TAVRIX_SIM_EXPORT DeviceStatus TAVRIX_DEVICE_API countDevices(uint32_t* count) {
    return bus().countDevices(count);
}

TAVRIX_SIM_EXPORT DeviceStatus TAVRIX_DEVICE_API getProductString(uint32_t index, char* buffer256,
                                                                  uint32_t option) {
    return bus().getProductString(index, buffer256, option);
}

TAVRIX_SIM_EXPORT DeviceStatus TAVRIX_DEVICE_API openByIndex(uint32_t index,
                                                             DeviceHandle* handle) {
    return bus().openByIndex(index, handle);
}

TAVRIX_SIM_EXPORT DeviceStatus TAVRIX_DEVICE_API closeHandle(DeviceHandle handle) {
    return bus().closeHandle(handle);
}

TAVRIX_SIM_EXPORT DeviceStatus TAVRIX_DEVICE_API readBytes(DeviceHandle handle, void* buffer,
                                                           uint32_t count, uint32_t* done,
                                                           void* completion) {
    return bus().readBytes(handle, buffer, count, done, completion);
}

TAVRIX_SIM_EXPORT DeviceStatus TAVRIX_DEVICE_API writeBytes(DeviceHandle handle,
                                                            const void* buffer, uint32_t count,
                                                            uint32_t* done, void* completion) {
    return bus().writeBytes(handle, buffer, count, done, completion);
}

TAVRIX_SIM_EXPORT DeviceStatus TAVRIX_DEVICE_API flushBuffers(DeviceHandle handle,
                                                              uint32_t flushTransmit,
                                                              uint32_t flushReceive) {
    return bus().flushBuffers(handle, flushTransmit, flushReceive);
}

TAVRIX_SIM_EXPORT DeviceStatus TAVRIX_DEVICE_API checkReceiveQueue(DeviceHandle handle,
                                                                   uint32_t* queued,
                                                                   uint32_t* queueStatus) {
    return bus().checkReceiveQueue(handle, queued, queueStatus);
}

}  // extern "C"
