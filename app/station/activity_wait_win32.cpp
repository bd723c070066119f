// Windows: anonymous pipes cannot be waited on, so the wait looks into
// them a few times within its time.
#include <io.h>
#include <windows.h>

#include "app/station/activity_wait.h"

namespace tavrix {
namespace {

constexpr DWORD lookInterval = 10;  // milliseconds

bool readable(int descriptor) {
    const intptr_t handle = _get_osfhandle(descriptor);
    if (handle == -1) return false;
    DWORD available = 0;
    // A pipe whose writer has gone fails here: reading it tells the end.
    return !PeekNamedPipe(reinterpret_cast<HANDLE>(handle), nullptr, 0, nullptr, &available,
                          nullptr) ||
           available > 0;
}

}  // namespace

bool waitForReadable(const std::vector<int>& descriptors, int milliseconds) {
    const ULONGLONG end = GetTickCount64() + static_cast<ULONGLONG>(milliseconds);
    for (;;) {
        for (const int descriptor : descriptors)
            if (readable(descriptor)) return true;
        if (GetTickCount64() >= end) return true;
        Sleep(lookInterval);
    }
}

}  // namespace tavrix
