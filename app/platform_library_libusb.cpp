// Linux: the device family over libusb.
#include "app/platform_library.h"
#include "backends/libusb/device_details.h"
#include "backends/libusb/libusb_library.h"

namespace tavrix {

bool loadPlatformDeviceLibrary(DeviceLibrary& library, std::string&) {
    library = libusbDeviceLibrary();
    return true;
}

DeviceDetailsQuery platformDeviceDetails() { return libusbDeviceDetails; }

std::string platformOpenAdvice() {
    if (!libusbLastOpenDeniedPermission()) return {};
    return "the device could not be opened for lack of permission: install "
           "70-tavrix.rules into /etc/udev/rules.d/, run 'udevadm control --reload', and "
           "plug the device in again";
}

}  // namespace tavrix
