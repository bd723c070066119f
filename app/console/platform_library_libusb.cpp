// Linux: the device family over libusb.
#include "app/console/platform_library.h"
#include "backends/libusb/device_details.h"
#include "backends/libusb/libusb_library.h"

namespace tavrix {
namespace {

// Where the rule comes from and how it takes effect. cmake --install puts
// it under its prefix, where udev reads it only for the prefix /usr.
constexpr const char* udevRuleAdvice =
    "Install the udev rule 70-tavrix.rules: the package puts it into /usr/lib/udev/rules.d/ "
    "(so does 'cmake --install' with the prefix /usr); from a source tree, copy "
    "packaging/udev/70-tavrix.rules into /etc/udev/rules.d/. Then run "
    "'sudo udevadm control --reload' and plug the device in again.";

}  // namespace

bool loadPlatformDeviceLibrary(DeviceLibrary& library, std::string&) {
    library = libusbDeviceLibrary();
    return true;
}

DeviceDetailsQuery platformDeviceDetails() { return libusbDeviceDetails; }

std::string platformOpenAdvice() {
    if (!libusbLastOpenDeniedPermission()) return {};
    return std::string("the device could not be opened for lack of permission. ") + udevRuleAdvice;
}

std::string platformAccessProblem() {
    if (!libusbLastOpenDeniedPermission()) return {};
    return std::string(
               "A Tavrix device is attached, but this user may not open it (permission "
               "denied).\n") +
           udevRuleAdvice;
}

}  // namespace tavrix
