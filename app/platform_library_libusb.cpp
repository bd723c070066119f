// Linux: the device family over libusb.
#include "app/platform_library.h"
#include "backends/libusb/libusb_library.h"

namespace tavrix {
namespace {

// Where the rule comes from and how it takes effect; the package (and
// cmake --install with the prefix /usr) puts it where udev reads it.
constexpr const char* udevRuleAdvice =
    "Install the udev rule 70-tavrix.rules: the package puts it into /usr/lib/udev/rules.d/, "
    "and so does 'sudo cmake --install BUILD-DIR'; from a source tree, copy "
    "packaging/udev/70-tavrix.rules into /etc/udev/rules.d/. Then run "
    "'sudo udevadm control --reload' and plug the device in again.";

}  // namespace

bool loadPlatformDeviceLibrary(DeviceLibrary& library, std::string&) {
    library = libusbDeviceLibrary();
    return true;
}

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
