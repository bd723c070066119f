// Named set-ups of the bus for the demo mode and the front-ends. The
// built-in image is version 1.2 for device code 0x84.
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "sim/line_scenario.h"
#include "sim/simulated_bus.h"

namespace tavrix::sim {
namespace {

// In real time a queue check waits for data inside the call as long as the
// libusb layer's does, so a polling updater does not spin a core; it
// returns as soon as reply bytes arrive.
constexpr uint32_t scenarioQueueCheckWaitMicroseconds = quietQueueCheckMicroseconds;

DeviceConfig applicationDevice(uint8_t major, uint8_t minor) {
    DeviceConfig device;
    device.mode = Mode::Application;
    device.versionMajor = major;
    device.versionMinor = minor;
    return device;
}

// Application units 1.0 at ports "1-1", "1-2", ... in bus order.
std::vector<DeviceConfig> unitsAtPorts(int count) {
    std::vector<DeviceConfig> units;
    for (int port = 1; port <= count; ++port) {
        units.push_back(applicationDevice(1, 0));
        units.back().portPath = "1-" + std::to_string(port);
    }
    return units;
}

constexpr int writeBlockCommand = static_cast<int>(BootloaderCommand::WriteBlock);

// A station's bench: the unit at "1-2" (device 1) fails every page CRC; the
// one at "1-3" (device 2) is pulled out as the host sends the first half of
// its 30th page, after 29 pages of two halves each. The faults count only
// their own unit's calls, so they hit it whichever unit a host updates.
void buildStation(BusConfig& config) {
    config.devices = unitsAtPorts(4);
    Fault crc;
    crc.kind = FaultKind::WrongCrc;
    crc.command = writeBlockCommand;
    crc.repeat = 0;
    crc.device = 1;
    Fault pulled;
    pulled.kind = FaultKind::Unplugged;
    pulled.operation = Operation::WriteBytes;
    pulled.command = writeBlockCommand;
    pulled.occurrence = 2 * 29 + 1;
    pulled.device = 2;
    config.faults = {crc, pulled};
}

// Two good units; the one at "1-1" restarts in its own way.
void buildTwoWith(BusConfig& config, const std::function<void(DeviceConfig&)>& first) {
    config.devices = unitsAtPorts(2);
    first(config.devices[0]);
}

// Longer than a station's look at the bus (every 500 ms), so that it sees
// each departure.
constexpr uint32_t benchRestartMilliseconds = 1500;
constexpr uint32_t benchTakenAwayMilliseconds = 1500;

// Two units without port paths, as a Windows bench shows them; each one
// updated is taken away once it runs its new firmware.
void buildBench(BusConfig& config) {
    config.devices = {applicationDevice(1, 0), applicationDevice(1, 0)};
    for (DeviceConfig& device : config.devices) {
        device.resetDelayMilliseconds = benchRestartMilliseconds;
        device.removedAfterUpdateMilliseconds = benchTakenAwayMilliseconds;
    }
}

// A bench where each updated unit is taken off 1.5 s after it runs its new
// firmware and a fresh 1.0 unit is plugged into its place 2 s later; each
// unit restarts in `restart` ms. A restart faster than a station's look at
// the bus (every 500 ms) goes unseen. Without port paths one unit: a second
// one would be switched to its bootloader beside the unit being updated
// whenever a fresh one came during that unit's switch, and neither written.
constexpr uint32_t swapTakenOffMilliseconds = 1500;
constexpr uint32_t swapReplacedMilliseconds = 2000;

void buildSwap(BusConfig& config, uint32_t restart, bool portPaths) {
    config.devices = portPaths ? unitsAtPorts(2) : std::vector<DeviceConfig>{applicationDevice(1, 0)};
    for (DeviceConfig& device : config.devices) {
        device.resetDelayMilliseconds = restart;
        device.removedAfterUpdateMilliseconds = swapTakenOffMilliseconds;
        device.replacedAfterRemovalMilliseconds = swapReplacedMilliseconds;
    }
}

// "swap-MS" (ports 1-1 and 1-2) and "bench-swap-MS" (one unit, no port paths).
bool swapScenario(const std::string& name, BusConfig& config) {
    const bool portless = name.rfind("bench-swap-", 0) == 0;
    if (!portless && name.rfind("swap-", 0) != 0) return false;
    const std::string digits = name.substr(portless ? 11 : 5);
    if (digits.empty() || digits.size() > 5 ||
        digits.find_first_not_of("0123456789") != std::string::npos)
        return false;
    buildSwap(config, static_cast<uint32_t>(std::stoul(digits)), !portless);
    return true;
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
        {"station", buildStation},
        {"fleet", [](BusConfig& c) { c.devices = unitsAtPorts(8); }},
        {"fleet32", [](BusConfig& c) { c.devices = unitsAtPorts(32); }},
        {"line", buildLine},
    };
    return all;
}

// Not offered to users: the station's tests and sweep take them by name.
const std::vector<Scenario>& testScenarios() {
    static const std::vector<Scenario> all{
        {"late-listing",
         [](BusConfig& c) {
             buildTwoWith(c, [](DeviceConfig& d) { d.listedAfterResetMilliseconds = 2000; });
         }},
        {"slow-comeback",
         [](BusConfig& c) {
             buildTwoWith(c, [](DeviceConfig& d) { d.resetDelayMilliseconds = 20000; });
         }},
        {"no-permission",
         [](BusConfig& c) {
             c.devices = unitsAtPorts(3);
             c.devices[1].refusesOpen = true;
         }},
        {"bench", buildBench},
        // The window's test: the run is held as it sends page 30 of the image,
        // after 29 pages of two halves each, with its progress on show.
        {"hangs-at-page-30",
         [](BusConfig& c) {
             c.devices = {applicationDevice(1, 0)};
             Fault hang;
             hang.kind = FaultKind::Hangs;
             hang.operation = Operation::WriteBytes;
             hang.command = writeBlockCommand;
             hang.occurrence = 2 * 29 + 1;
             c.faults = {hang};
         }},
    };
    return all;
}

}  // namespace

bool scenarioConfig(const std::string& name, BusConfig& config) {
    BusConfig built;
    built.timing.queueCheckWaitMicroseconds = scenarioQueueCheckWaitMicroseconds;
    bool found = swapScenario(name, built);
    for (const auto* list : {&scenarios(), &testScenarios()})
        for (const Scenario& scenario : *list)
            if (!found && name == scenario.name) {
                scenario.build(built);
                found = true;
            }
    if (found) config = std::move(built);
    return found;
}

std::vector<std::string> scenarioNames() {
    std::vector<std::string> names;
    for (const Scenario& scenario : scenarios()) names.emplace_back(scenario.name);
    return names;
}

}  // namespace tavrix::sim
