// Windows: a DLL named by its full path, never searched for (a bare name
// would find whatever lies in the current folder or on PATH). It exports
// the eight operations by name, as libtavrix-sim does, or under the
// ordinals of hostlink.dll, as a hostlink.dll kept elsewhere does.
#include <windows.h>

#include "backends/shared_library/shared_library_loader.h"
#include "platform/win32/windows_text.h"

namespace tavrix {
namespace {

bool isFullPath(const std::string& path) {
    const bool drive = path.size() >= 3 && path[1] == ':' && (path[2] == '\\' || path[2] == '/');
    const bool share = path.size() >= 2 && (path[0] == '\\' || path[0] == '/') &&
                       (path[1] == '\\' || path[1] == '/');
    return drive || share;
}

bool bindEntries(HMODULE module, bool byOrdinal, AnyFunction (&entries)[8]) {
    for (int i = 0; i < 8; ++i) {
        // An ordinal goes in the low word of the name pointer.
        const char* name = byOrdinal ? MAKEINTRESOURCEA(static_cast<WORD>(deviceLibraryOrdinals[i]))
                                     : deviceLibrarySymbolNames[i];
        entries[i] = reinterpret_cast<AnyFunction>(GetProcAddress(module, name));
        if (entries[i] == nullptr) return false;
    }
    return true;
}

}  // namespace

bool loadSharedDeviceLibrary(const std::string& path, DeviceLibrary& library, std::string& error) {
    if (!isFullPath(path)) {
        error = "the device library must be named by its full path (such as "
                "C:\\lib\\hostlink.dll), not " + path;
        return false;
    }
    // What the library loads in turn comes from its own folder and the
    // system folders.
    HMODULE module = LoadLibraryExW(platform::widenedFromUtf8(path).c_str(), nullptr,
                                    LOAD_LIBRARY_SEARCH_DLL_LOAD_DIR |
                                        LOAD_LIBRARY_SEARCH_DEFAULT_DIRS);
    if (module == nullptr) {
        error = platform::withWindowsError("cannot load device library " + path);
        return false;
    }
    AnyFunction entries[8] = {};
    if (!bindEntries(module, false, entries) && !bindEntries(module, true, entries)) {
        error = "device library " + path +
                " exports the eight operations neither by name nor by hostlink.dll's ordinals";
        FreeLibrary(module);
        return false;
    }
    // The library stays loaded for the life of the process.
    library = deviceLibraryFromEntries(entries);
    return true;
}

}  // namespace tavrix
