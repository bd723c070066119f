// Windows: the C runtime keeps 0, 1 and 2 reserved even when a standard
// handle is missing, so no file or pipe is ever given those numbers. What
// is left is the handles themselves: a missing one becomes NUL, so that
// GetStdHandle users and the units' processes, which inherit them, are
// given a valid handle.
#include <windows.h>

#include <initializer_list>

#include "app/station/standard_descriptors.h"

namespace tavrix {
namespace {

bool outputClosed = false;

}  // namespace

bool standardOutputWasClosed() { return outputClosed; }

void openClosedStandardDescriptors() {
    for (const DWORD which : {STD_INPUT_HANDLE, STD_OUTPUT_HANDLE, STD_ERROR_HANDLE}) {
        const HANDLE current = GetStdHandle(which);
        if (current != nullptr && current != INVALID_HANDLE_VALUE) continue;
        if (which == STD_OUTPUT_HANDLE) outputClosed = true;
        const HANDLE nothing =
            CreateFileW(L"NUL", which == STD_INPUT_HANDLE ? GENERIC_READ : GENERIC_WRITE,
                        FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
        if (nothing != INVALID_HANDLE_VALUE) SetStdHandle(which, nothing);
    }
}

}  // namespace tavrix
