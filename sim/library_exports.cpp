// The simulated bus as a shared library: the eight operations exported by
// name with C linkage, so that any front-end can be pointed at it. It runs
// in real time and is set up on the first call from the scenario named in
// TAVRIX_SIM_SCENARIO ("app-older" when unset).
#include <cstdio>
#include <cstdlib>
#include <string>

#include "sim/simulated_bus.h"

#if defined(_WIN32)
// Exported through module definition files (by name, or by ordinal for hostlink.dll).
#define TAVRIX_SIM_EXPORT
#else
#define TAVRIX_SIM_EXPORT __attribute__((visibility("default")))
#endif

namespace {

std::string scenarioFromEnvironment() {
    std::string name;
#if defined(_MSC_VER)
    char* value = nullptr;
    std::size_t size = 0;
    if (_dupenv_s(&value, &size, "TAVRIX_SIM_SCENARIO") == 0 && value) name = value;
    std::free(value);
#else
    if (const char* value = std::getenv("TAVRIX_SIM_SCENARIO")) name = value;
#endif
    return name.empty() ? "app-older" : name;
}

const DeviceLibrary& bus() {
    static const DeviceLibrary library = [] {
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
        return simulatedLibrary();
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
