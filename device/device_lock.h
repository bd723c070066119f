#pragma once
// deviceLock: the one process-wide lock around every device library call.
// It exists only while a run is active; the run creates and destroys it.
namespace tavrix {

void initialiseDeviceLock();
void destroyDeviceLock();
// True between initialise and destroy; for checks after a run.
bool deviceLockExists();

}  // namespace tavrix
