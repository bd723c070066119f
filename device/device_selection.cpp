#include "device/device_selection.h"

#include "device/device_lock.h"
#include "device/services.h"
#include "platform/platform.h"

namespace tavrix {

const char* describe(DeviceAccess access) {
    switch (access) {
        case DeviceAccess::Unknown:
            return "unknown";
        case DeviceAccess::Available:
            return "ok";
        case DeviceAccess::PermissionDenied:
            return "permission denied";
        case DeviceAccess::Busy:
            return "busy";
        case DeviceAccess::Failed:
            return "failed";
    }
    return "unknown";
}

bool queryDeviceDetails(uint32_t index, DeviceDetails& details, bool testAccess) {
    details = DeviceDetails{};
    const DeviceDetailsQuery& query = services().deviceDetails;
    if (!query) return false;
    // The query reaches the library like the eight operations do.
    const bool locked = deviceLockExists();
    if (locked) platform::acquireLock();
    const bool found = query(index, testAccess, details);
    if (locked) platform::releaseLock();
    return found;
}

bool deviceAccepted(uint32_t index) {
    const DeviceFilter& filter = services().deviceFilter;
    return !filter || filter(index);
}

}  // namespace tavrix
