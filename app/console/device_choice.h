#pragma once
// Which device library a host talks through: the simulated device (with a
// named scenario), a shared library that exports the eight operations by
// name, or the platform's own device library. Shared by every front-end.
#include <cstdint>
#include <optional>
#include <string>

namespace tavrix {

struct DeviceChoice {
    bool simulate = false;
    std::string scenario = "app-older";
    std::string libraryPath;  // empty: the platform's own library
};

// Installs the chosen library (and, for the simulated device, its clock and
// scenario) into services(). False with a one-line reason in error when the
// library cannot be loaded or lacks an operation; no run may start then.
bool installDeviceChoice(const DeviceChoice& choice, std::string& error);

// Lets discovery and open take only the chosen unit: device `index`, or
// the device at USB port path `portPath` (which needs a library that
// reports port paths). Neither given: any unit, as always. False with a
// reason when the path cannot be used with the installed library.
bool installUnitChoice(std::optional<uint32_t> index, const std::string& portPath,
                       std::string& error);
// The unit choice installed last, in words ("index 5", "port 1-1"); empty
// when there is none.
std::string unitChoiceText();

}  // namespace tavrix
