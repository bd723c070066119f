#pragma once
// Beside the eight operations: what a device library may tell about a
// device beyond its strings (where it is plugged in, whether we may open
// it), and the host's choice of one unit among several. Both are optional:
// a library without the details query leaves it empty, and without a
// filter every device may be taken, as always.
#include <cstdint>
#include <functional>
#include <string>

namespace tavrix {

enum class DeviceAccess {
    Unknown,           // the library cannot tell
    Available,         // it can be opened for traffic
    PermissionDenied,  // no udev rule (or no right to the device node)
    Busy,              // another program holds it
    Failed,            // opening failed for another reason (see accessError)
};

struct DeviceDetails {
    std::string portPath;  // "bus-port.port...", as the kernel names it; empty: unknown
    DeviceAccess access = DeviceAccess::Unknown;
    std::string accessError;  // the library's word for a Failed open
};

// Details of device `index` as the library's last count listed it (its
// access only when testAccess); false when the library has none for it.
using DeviceDetailsQuery =
    std::function<bool(uint32_t index, bool testAccess, DeviceDetails& details)>;
// True when the run may take device `index` of the last count.
using DeviceFilter = std::function<bool(uint32_t index)>;

const char* describe(DeviceAccess access);

// Through the details query installed in services(), under deviceLock when
// it exists; false without a query.
bool queryDeviceDetails(uint32_t index, DeviceDetails& details, bool testAccess = true);
// Discovery and open pass over a device the installed filter refuses as if
// it were not attached.
bool deviceAccepted(uint32_t index);

}  // namespace tavrix
