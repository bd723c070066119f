#include "backends/hostlink/hostlink_library.h"

#include <windows.h>

namespace tavrix {
namespace {

std::string narrow(const std::wstring& text) {
    std::string result;
    for (wchar_t c : text) result += c < 0x80 ? static_cast<char>(c) : '?';
    return result;
}

// A function pointer of any type passes through void (*)() unchanged; the
// detour keeps compilers from warning about the cast out of FARPROC.
using AnyFunction = void (*)();

template <typename Function>
Function bindAs(FARPROC entry) {
    return reinterpret_cast<Function>(reinterpret_cast<AnyFunction>(entry));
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
    FARPROC entries[8] = {};
    for (int i = 0; i < 8; ++i) {
        // An ordinal goes in the low word of the name pointer.
        entries[i] = GetProcAddress(
            module, MAKEINTRESOURCEA(static_cast<WORD>(deviceLibraryOrdinals[i])));
        if (entries[i] == nullptr) {
            error = "The device library " + narrow(path) + " has no function with ordinal " +
                    std::to_string(deviceLibraryOrdinals[i]) + " (" +
                    deviceLibrarySymbolNames[i] + "); it is not a usable hostlink.dll.";
            FreeLibrary(module);
            return false;
        }
    }
    DeviceLibrary bound{};
    bound.countDevices = bindAs<CountDevicesFunction>(entries[0]);
    bound.getProductString = bindAs<GetProductStringFunction>(entries[1]);
    bound.openByIndex = bindAs<OpenByIndexFunction>(entries[2]);
    bound.closeHandle = bindAs<CloseHandleFunction>(entries[3]);
    bound.readBytes = bindAs<ReadBytesFunction>(entries[4]);
    bound.writeBytes = bindAs<WriteBytesFunction>(entries[5]);
    bound.flushBuffers = bindAs<FlushBuffersFunction>(entries[6]);
    bound.checkReceiveQueue = bindAs<CheckReceiveQueueFunction>(entries[7]);
    library = bound;
    return true;
}

bool loadHostlinkLibrary(DeviceLibrary& library, std::string& error) {
    return loadLibraryByOrdinal(hostlinkLibraryName, library, error);
}

}  // namespace tavrix
