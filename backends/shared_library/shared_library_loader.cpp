#include "backends/shared_library/shared_library_loader.h"

#include <dlfcn.h>

namespace tavrix {

bool loadSharedDeviceLibrary(const std::string& path, DeviceLibrary& library, std::string& error) {
    // A path without a slash would make dlopen search the system's library
    // directories; only the file the user named is loaded.
    const std::string file = path.find('/') == std::string::npos ? "./" + path : path;
    void* handle = dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) {
        const char* reason = dlerror();
        error = "cannot load device library " + path + ": " + (reason ? reason : "unknown error");
        return false;
    }
    AnyFunction entries[8] = {};
    for (int i = 0; i < 8; ++i) {
        entries[i] = reinterpret_cast<AnyFunction>(dlsym(handle, deviceLibrarySymbolNames[i]));
        if (entries[i] == nullptr) {
            error = std::string("device library ") + path + " lacks the operation " +
                    deviceLibrarySymbolNames[i];
            dlclose(handle);
            return false;
        }
    }
    // The library stays loaded for the life of the process.
    library = deviceLibraryFromEntries(entries);
    return true;
}

}  // namespace tavrix
