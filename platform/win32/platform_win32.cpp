// The platform services on the Windows API.
#include <windows.h>

#include <new>

#include "platform/platform.h"

namespace tavrix::platform {
namespace {
CRITICAL_SECTION deviceSection;

struct ThreadStart {
    void (*entry)(void*);
    void* argument;
};

// The start record is the new thread's to free.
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
    auto* start = new (std::nothrow) ThreadStart{entry, argument};
    if (start == nullptr) return false;
    HANDLE thread = CreateThread(nullptr, 0, threadEntry, start, 0, nullptr);
    if (thread == nullptr) {
        delete start;
        return false;
    }
    CloseHandle(thread);  // detached: nothing waits for the run
    return true;
}

}  // namespace tavrix::platform
