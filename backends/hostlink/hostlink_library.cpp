#include "backends/hostlink/hostlink_library.h"

#include <windows.h>

#include <type_traits>

namespace tavrix {
namespace {

// The vendor's DLL uses the stdcall convention, which on 32-bit Windows
// differs from the compiler's default: the operations must be called so.
static_assert(std::is_same_v<CountDevicesFunction, DeviceStatus(__stdcall*)(uint32_t*)>);
static_assert(std::is_same_v<CheckReceiveQueueFunction,
                             DeviceStatus(__stdcall*)(DeviceHandle, uint32_t*, uint32_t*)>);

// The program's folder and the system folder; not the current folder, PATH
// or the folders of the old default search order.
constexpr DWORD safeSearchFolders =
    LOAD_LIBRARY_SEARCH_APPLICATION_DIR | LOAD_LIBRARY_SEARCH_SYSTEM32;

std::string narrow(const std::wstring& text) {
    std::string result;
    for (wchar_t c : text) result += c < 0x80 ? static_cast<char>(c) : '?';
    return result;
}

std::wstring programFolder() {
    wchar_t path[MAX_PATH] = {};
    const DWORD length = GetModuleFileNameW(nullptr, path, MAX_PATH);
    std::wstring folder(path, length < MAX_PATH ? length : 0);
    const auto slash = folder.find_last_of(L"\\/");
    return slash == std::wstring::npos ? folder : folder.substr(0, slash);
}

std::wstring systemFolder() {
    wchar_t path[MAX_PATH] = {};
    const UINT length = GetSystemDirectoryW(path, MAX_PATH);
    return std::wstring(path, length < MAX_PATH ? length : 0);
}

std::string loadFailure(const std::wstring& path, DWORD code) {
    const std::string name = narrow(path);
    if (code == ERROR_MOD_NOT_FOUND) {
        return "The device library " + name + " was not found. It was looked for beside " +
               "the program, in " + narrow(programFolder()) + ", and in the Windows " +
               "system folder, " + narrow(systemFolder()) + ". No update can start without it.";
    }
    std::string text = "The device library " + name + " could not be loaded (Windows error " +
                       std::to_string(code) + ")";
    if (code == ERROR_BAD_EXE_FORMAT) {
        text += sizeof(void*) == 8 ? ". This is the 64-bit program; it needs a 64-bit " + name
                                   : ". This is the 32-bit program; it needs a 32-bit " + name;
    }
    return text + "; no update can start without it.";
}

}  // namespace

bool loadLibraryByOrdinal(const std::wstring& path, DeviceLibrary& library, std::string& error) {
    HMODULE module = LoadLibraryExW(path.c_str(), nullptr, safeSearchFolders);
    if (module == nullptr) {
        error = loadFailure(path, GetLastError());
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
