#include "app/device_choice.h"

#include "app/platform_library.h"
#include "backends/shared_library/shared_library_loader.h"
#include "device/services.h"
#include "sim/simulated_bus.h"

namespace tavrix {
namespace {

bool takeValue(std::vector<std::string>& args, std::size_t at, std::string& value,
               std::string& error) {
    if (at + 1 >= args.size()) {
        error = "option " + args[at] + " needs a value";
        return false;
    }
    value = args[at + 1];
    args.erase(args.begin() + static_cast<std::ptrdiff_t>(at),
               args.begin() + static_cast<std::ptrdiff_t>(at) + 2);
    return true;
}

bool knownScenario(const std::string& name) {
    sim::BusConfig unused;
    return sim::scenarioConfig(name, unused);
}

}  // namespace

bool parseDeviceChoice(std::vector<std::string>& args, DeviceChoice& choice, std::string& error) {
    const std::string simulatePrefix = "--simulate=";
    for (std::size_t at = 0; at < args.size();) {
        const std::string& arg = args[at];
        if (arg == "--simulate") {
            choice.simulate = true;
            args.erase(args.begin() + static_cast<std::ptrdiff_t>(at));
        } else if (arg.rfind(simulatePrefix, 0) == 0) {
            choice.simulate = true;
            choice.scenario = arg.substr(simulatePrefix.size());
            args.erase(args.begin() + static_cast<std::ptrdiff_t>(at));
        } else if (arg == "--scenario") {
            if (!takeValue(args, at, choice.scenario, error)) return false;
            choice.simulate = true;
        } else if (arg == "--device-library") {
            if (!takeValue(args, at, choice.libraryPath, error)) return false;
        } else {
            ++at;
        }
    }
    if (choice.simulate && !knownScenario(choice.scenario)) {
        error = "unknown scenario '" + choice.scenario + "'";
        return false;
    }
    if (choice.simulate && !choice.libraryPath.empty()) {
        error = "--simulate and --device-library exclude each other";
        return false;
    }
    return true;
}

bool installDeviceChoice(const DeviceChoice& choice, std::string& error) {
    Services& s = services();
    if (choice.simulate) {
        sim::BusConfig config;
        if (!sim::scenarioConfig(choice.scenario, config)) {
            error = "unknown scenario '" + choice.scenario + "'";
            return false;
        }
        // A person watches the demo: the device takes its real time.
        config.timeMode = sim::TimeMode::Real;
        sim::resetBus(config);
        s.library = sim::simulatedLibrary();
        s.clock = sim::simulatedClock();
        return true;
    }
    DeviceLibrary library{};
    if (!choice.libraryPath.empty()) {
        if (!loadSharedDeviceLibrary(choice.libraryPath, library, error)) return false;
    } else if (!loadPlatformDeviceLibrary(library, error)) {
        return false;
    } else {
        s.deviceAccessProblem = platformAccessProblem;
    }
    s.library = library;
    return true;
}

}  // namespace tavrix
