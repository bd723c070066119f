#pragma once
// Which device library a host talks through: the simulated device (with a
// named scenario), a shared library that exports the eight operations by
// name, or the platform's own device library. Shared by every front-end.
#include <string>
#include <vector>

namespace tavrix {

struct DeviceChoice {
    bool simulate = false;
    std::string scenario = "app-older";
    std::string libraryPath;  // empty: the platform's own library
};

// Reads --simulate[=SCENARIO], --scenario NAME and --device-library PATH out
// of args (the remaining arguments are left in place). False with a message
// in error for a bad option value.
bool parseDeviceChoice(std::vector<std::string>& args, DeviceChoice& choice, std::string& error);

// Installs the chosen library (and, for the simulated device, its clock and
// scenario) into services(). False with a one-line reason in error when the
// library cannot be loaded or lacks an operation; no run may start then.
bool installDeviceChoice(const DeviceChoice& choice, std::string& error);

}  // namespace tavrix
