// Windows: this program's own path, for the units' processes.
#include <windows.h>

#include "app/station/unit_process.h"

namespace tavrix {

std::string ownProgramPath(const char* argv0) {
    char path[MAX_PATH] = {};
    const DWORD length = GetModuleFileNameA(nullptr, path, MAX_PATH);
    return length > 0 && length < MAX_PATH ? std::string(path, length) : std::string(argv0);
}

}  // namespace tavrix
