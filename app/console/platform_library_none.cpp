// A build without a platform device library.
#include "app/console/platform_library.h"

namespace tavrix {

bool loadPlatformDeviceLibrary(DeviceLibrary&, std::string& error) {
    error =
        "no device library is available in this build; use --simulate or --device-library PATH";
    return false;
}

DeviceDetailsQuery platformDeviceDetails() { return nullptr; }

std::string platformOpenAdvice() { return {}; }

std::string platformAccessProblem() { return {}; }

}  // namespace tavrix
