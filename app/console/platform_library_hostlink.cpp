// Windows: the device family over the vendor's hostlink.dll, found where the
// window finds it: beside the program or in the system folder.
#include <windows.h>

#include "app/console/platform_library.h"
#include "backends/hostlink/hostlink_library.h"

namespace tavrix {

bool loadPlatformDeviceLibrary(DeviceLibrary& library, std::string& error) {
    // Whatever hostlink.dll loads in turn comes from the same folders, never
    // from the current folder or PATH.
    SetDefaultDllDirectories(LOAD_LIBRARY_SEARCH_DEFAULT_DIRS);
    return loadHostlinkLibrary(library, error);
}

// hostlink.dll reports no port paths.
DeviceDetailsQuery platformDeviceDetails() { return nullptr; }

std::string platformOpenAdvice() { return {}; }

std::string platformAccessProblem() { return {}; }

}  // namespace tavrix
