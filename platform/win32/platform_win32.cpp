// The platform services on the Windows API.
#include <windows.h>

#include "platform/platform.h"

namespace tavrix::platform {
namespace {
CRITICAL_SECTION deviceSection;

struct ThreadStart {
    void (*entry)(void*);
    void* argument;
};

DWORD WINAPI threadEntry(LPVOID parameter) {
    ThreadStart start = *static_cast<ThreadStart*>(parameter);
    delete static_cast<ThreadStart*>(parameter);
    start.entry(start.argument);
    return 0;
}
}  // namespace

uint32_t tickCount() { return GetTickCount(); }
void sleepMilliseconds(uint32_t milliseconds) { Sleep(milliseconds); }

void createLock() { InitializeCriticalSection(&deviceSection); }
void destroyLock() { DeleteCriticalSection(&deviceSection); }
void acquireLock() { EnterCriticalSection(&deviceSection); }
void releaseLock() { LeaveCriticalSection(&deviceSection); }

bool startDetachedThread(void (*entry)(void* argument), void* argument) {
    auto* start = new ThreadStart{entry, argument};
    HANDLE thread = CreateThread(nullptr, 0, threadEntry, start, 0, nullptr);
    if (thread == nullptr) {
        delete start;
        return false;
    }
    CloseHandle(thread);  // detached: nothing waits for the run
    return true;
}

}  // namespace tavrix::platform
