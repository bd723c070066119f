#include "backends/hostlink/hostlink_library.h"

#include <windows.h>

namespace tavrix {
namespace {

std::string narrow(const std::wstring& text) {
    std::string result;
    for (wchar_t c : text) result += c < 0x80 ? static_cast<char>(c) : '?';
    return result;
}

}  // namespace

bool loadLibraryByOrdinal(const std::wstring& path, DeviceLibrary& library, std::string& error) {
    HMODULE module = LoadLibraryW(path.c_str());
    if (module == nullptr) {
        error = "The device library " + narrow(path) +
                " could not be loaded (Windows error " + std::to_string(GetLastError()) +
                "); no update can start without it.";
        return false;
    }
    AnyFunction entries[8] = {};
    for (int i = 0; i < 8; ++i) {
        // An ordinal goes in the low word of the name pointer.
        entries[i] = reinterpret_cast<AnyFunction>(GetProcAddress(
            module, MAKEINTRESOURCEA(static_cast<WORD>(deviceLibraryOrdinals[i]))));
        if (entries[i] == nullptr) {
            error = "The device library " + narrow(path) + " has no function with ordinal " +
                    std::to_string(deviceLibraryOrdinals[i]) + " (" +
                    deviceLibrarySymbolNames[i] + "); it is not a usable hostlink.dll.";
            FreeLibrary(module);
            return false;
        }
    }
    library = deviceLibraryFromEntries(entries);
    return true;
}

bool loadHostlinkLibrary(DeviceLibrary& library, std::string& error) {
    return loadLibraryByOrdinal(hostlinkLibraryName, library, error);
}

}  // namespace tavrix
