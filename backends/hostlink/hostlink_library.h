#pragma once
// The device vendor's USB host library, hostlink.dll, loaded at run time and
// bound by ordinal: it exports the eight operations under the numbers in
// deviceLibraryOrdinals and under no names. Windows only.
#include <string>

#include "device/device_library.h"

namespace tavrix {

constexpr const wchar_t* hostlinkLibraryName = L"hostlink.dll";

// Loads hostlink.dll and binds the eight operations. Only the program's own
// folder and the Windows system folder are searched, never the current
// folder or PATH, so a DLL planted where the user starts the program from
// does not run. False, with a sentence for the user in error (naming the
// folders searched when the library is missing), when the library cannot be
// loaded or lacks an ordinal; library is then left untouched. The library
// stays loaded for the life of the process.
bool loadHostlinkLibrary(DeviceLibrary& library, std::string& error);

// The same for another library name or path (tests, other locations). A
// bare name is searched for in the same folders; a full path is taken as
// it is.
bool loadLibraryByOrdinal(const std::wstring& path, DeviceLibrary& library, std::string& error);

}  // namespace tavrix
