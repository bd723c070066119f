#include "app/console/device_choice.h"

#include <algorithm>

#include "app/console/platform_library.h"
#include "backends/shared_library/shared_library_loader.h"
#include "device/device_selection.h"
#include "device/services.h"
#include "sim/environment.h"
#include "sim/line_scenario.h"
#include "sim/shared_bus.h"
#include "sim/simulated_bus.h"
#include "sim/unit_outcome.h"

namespace tavrix {
namespace {

// The host of a shared simulated line: the first process that asks.
DeviceLibrary lineBus() {
    sim::BusConfig config;
    sim::scenarioConfig("line", config);
    config.timeMode = sim::TimeMode::Real;
    config.recordCalls = false;
    sim::resetBus(config);
    return sim::simulatedLibrary();
}

// A station and its units on one simulated bus, as on a real one: the
// station names the bus, and the units it starts inherit the name.
bool installSharedLine(std::string& error) {
    const char* variable = "TAVRIX_SIM_SHARED_BUS";
    if (sim::environmentValue(variable).empty() &&
        !sim::setEnvironmentValue(variable, "line-" + sim::processIdText())) {
        error = "cannot name the simulated line's shared bus";
        return false;
    }
    Services& s = services();
    s.library = sim::joinSharedBus(sim::environmentValue(variable), lineBus);
    s.deviceDetails = sim::sharedBusDeviceDetails();
    return true;
}

}  // namespace

bool installDeviceChoice(const DeviceChoice& choice, std::string& error) {
    Services& s = services();
    if (choice.simulate && sim::scenarioSharesBus(choice.scenario))
        return installSharedLine(error);
    if (choice.simulate) {
        sim::BusConfig config;
        if (!sim::scenarioConfig(choice.scenario, config)) {
            error = "unknown scenario '" + choice.scenario + "'";
            return false;
        }
        // A person watches the demo: the device takes its real time.
        config.timeMode = sim::TimeMode::Real;
        // A watching station runs for hours: its queue checks must not pile up.
        config.recordCalls = false;
        // A station sweep's faults and records; nothing without its variables.
        sim::applyUnitFaultFromEnvironment(config);
        sim::resetBus(config);
        s.library = sim::sweepLibrary(config);
        s.clock = sim::simulatedClock();
        s.deviceDetails = sim::sweepDeviceDetails();
        return true;
    }
    DeviceLibrary library{};
    if (!choice.libraryPath.empty()) {
        if (!loadSharedDeviceLibrary(choice.libraryPath, library, error)) {
            error += "; give --device-library a library that exports the eight device "
                     "operations, or try --simulate";
            return false;
        }
    } else if (!loadPlatformDeviceLibrary(library, error)) {
        return false;
    } else {
        s.deviceAccessProblem = platformAccessProblem;
        s.deviceDetails = platformDeviceDetails();
    }
    s.library = library;
    return true;
}

namespace {
std::string choiceText;
}  // namespace

std::string unitChoiceText() {
    return choiceText;
}

bool installUnitChoice(std::optional<uint32_t> index, const std::string& portPath,
                       std::string& error) {
    Services& s = services();
    choiceText = index               ? "index " + std::to_string(*index)
                 : !portPath.empty() ? "port " + portPath
                                     : "";
    if (index) {
        s.deviceFilter = [chosen = *index](uint32_t candidate) { return candidate == chosen; };
    } else if (!portPath.empty()) {
        if (!s.deviceDetails) {
            error = "--path needs a device library that reports USB port paths";
            return false;
        }
        // Every unit in its bootloader reports the same serial: the port
        // is what tells the chosen one apart after it restarts.
        s.deviceFilter = [portPath](uint32_t candidate) {
            DeviceDetails details;
            return queryDeviceDetails(candidate, details, false) &&
                   details.portPath == portPath;
        };
    } else {
        s.deviceFilter = nullptr;
    }
    return true;
}

}  // namespace tavrix
