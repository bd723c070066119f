#pragma once
// What the core asks of the operating system. One implementation per
// platform (platform/std, platform/win32); CMake links exactly one.
#include <cstdint>

namespace tavrix::platform {

uint32_t tickCount();
void sleepMilliseconds(uint32_t milliseconds);

// The device lock's storage: created and destroyed once per run.
void createLock();
void destroyLock();
void acquireLock();
void releaseLock();

// Starts entry(argument) on a new detached thread; false when it cannot.
bool startDetachedThread(void (*entry)(void* argument), void* argument);

}  // namespace tavrix::platform
