// Named set-ups of the bus for the demo mode and the front-ends. The
// built-in image is version 1.2 for device code 0x84.
#include <functional>
#include <utility>

#include "sim/simulated_bus.h"

namespace tavrix::sim {
namespace {

// In real time a queue check waits this long for data inside the call, so
// a polling updater does not spin a core.
constexpr uint32_t scenarioQueueCheckWaitMicroseconds = 250;

DeviceConfig applicationDevice(uint8_t major, uint8_t minor) {
    DeviceConfig device;
    device.mode = Mode::Application;
    device.versionMajor = major;
    device.versionMinor = minor;
    return device;
}

struct Scenario {
    const char* name;
    std::function<void(BusConfig&)> build;
};

const std::vector<Scenario>& scenarios() {
    static const std::vector<Scenario> all{
        {"app-older", [](BusConfig& c) { c.devices = {applicationDevice(1, 0)}; }},
        {"bootloader",
         [](BusConfig& c) {
             DeviceConfig device = applicationDevice(1, 0);
             device.mode = Mode::Bootloader;
             c.devices = {device};
         }},
        {"newer-firmware", [](BusConfig& c) { c.devices = {applicationDevice(2, 0)}; }},
        {"no-device", [](BusConfig& c) { c.devices.clear(); }},
        {"never-returns",
         [](BusConfig& c) {
             DeviceConfig device = applicationDevice(1, 0);
             device.rebootDelayMilliseconds = std::nullopt;
             c.devices = {device};
         }},
        {"crc-failure",
         [](BusConfig& c) {
             c.devices = {applicationDevice(1, 0)};
             Fault fault;
             fault.kind = FaultKind::WrongCrc;  // matches only replies that carry a CRC
             fault.command = static_cast<int>(BootloaderCommand::WriteBlock);
             c.faults = {fault};
         }},
    };
    return all;
}

}  // namespace

bool scenarioConfig(const std::string& name, BusConfig& config) {
    for (const Scenario& scenario : scenarios()) {
        if (name != scenario.name) continue;
        BusConfig built;
        built.timing.queueCheckWaitMicroseconds = scenarioQueueCheckWaitMicroseconds;
        scenario.build(built);
        config = std::move(built);
        return true;
    }
    return false;
}

std::vector<std::string> scenarioNames() {
    std::vector<std::string> names;
    for (const Scenario& scenario : scenarios()) names.emplace_back(scenario.name);
    return names;
}

}  // namespace tavrix::sim
