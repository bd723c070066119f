#pragma once
// The device vendor's USB host library, hostlink.dll, loaded at run time and
// bound by ordinal: it exports the eight operations under the numbers in
// deviceLibraryOrdinals and under no names. Windows only.
#include <string>

#include "device/device_library.h"

namespace tavrix {

constexpr const wchar_t* hostlinkLibraryName = L"hostlink.dll";

// Loads hostlink.dll the way Windows finds a DLL (the program's own folder
// first) and binds the eight operations. False, with a sentence for the
// user in error, when the library cannot be loaded or lacks an ordinal;
// library is then left untouched. The library stays loaded for the life
// of the process.
bool loadHostlinkLibrary(DeviceLibrary& library, std::string& error);

// The same for a library at an explicit path (tests, other locations).
bool loadLibraryByOrdinal(const std::wstring& path, DeviceLibrary& library, std::string& error);

}  // namespace tavrix
