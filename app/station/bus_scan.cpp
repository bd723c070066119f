#include "app/station/bus_scan.h"

#include <algorithm>

#include "device/application_serial_list.h"
#include "device/services.h"

namespace tavrix {

bool scanFamilyUnits(const std::vector<std::string>& served,
                     const std::function<bool(const std::string& port)>& busy,
                     std::vector<SeenUnit>& seen) {
    seen.clear();
    uint32_t count = 0;
    const DeviceLibrary& library = services().library;
    if (library.countDevices(&count) != statusOk || count > mostDevicesOnBus) return false;
    for (uint32_t index = 0; index < count; ++index) {
        DeviceDetails details;
        std::string port;
        if (queryDeviceDetails(index, details, false)) port = details.portPath;
        if (!port.empty() && !served.empty() &&
            std::find(served.begin(), served.end(), port) == served.end())
            continue;
        if (busy(port)) {
            seen.push_back({port, {}});
            continue;
        }
        char serial[256] = {};
        if (library.getProductString(index, serial, serialStringOption) != statusOk) {
            DeviceDetails access;
            if (queryDeviceDetails(index, access, true) &&
                access.access == DeviceAccess::PermissionDenied)
                seen.push_back({port, {}, true});
            continue;
        }
        serial[sizeof serial - 1] = '\0';
        if (serialMode(serial) != SerialMode::Unrecognised) seen.push_back({port, serial});
    }
    return true;
}

}  // namespace tavrix
