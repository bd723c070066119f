#pragma once
// One firmware update from start to end, on a thread of its own. The run
// reports through the installed services (warning boxes, questions, status
// lines, progress) and leaves its outcome in the last status lines painted.
#include <cstdint>
#include <functional>

#include "device/update_job.h"

namespace tavrix {

// The run itself: two discoveries 2000 ms apart, open, image check,
// version policy with programming, reset, close, final status lines.
// Returns 1 when the first discovery found no usable device (nothing
// painted), 2 when a discovery found a device that may not be opened and
// the run did not update it, 0 otherwise. Blocks the calling thread for
// the whole run.
uint32_t UpdateWorker(void* startParameter);

// What the last run ended with, for hosts that report an exit status.
// NotAccessible: a device is there but this process may not open it.
enum class RunOutcome { None, NoDevice, NotAccessible, Updated, NotUpdated };

// How far the last run got, for a host that sums it up in words.
struct RunReport {
    // The first discovery found the application running and sent it to
    // its bootloader.
    bool startedInApplication = false;
    // The second discovery found a device in its bootloader.
    bool bootloaderFound = false;
    // The opened device told its information; the version it ran then.
    bool deviceInfoRead = false;
    uint8_t deviceVersionMajor = 0;
    uint8_t deviceVersionMinor = 0;
    // The image passed its check against the device.
    bool imageAccepted = false;
    ImageIdentity image;
    unsigned imagePages = 0;
    // Programming erased or wrote a page.
    bool flashTouched = false;
    // The page whose erase, write or CRC check failed, in the flash; -1: none.
    int faultPage = -1;
    // The same page as the progress counts it ("page 2 of 67": its number
    // among imagePages); 0 when it is not one of them (the signature page).
    unsigned faultPageNumber = 0;
    // The step of programming that failed.
    ProgrammingFault fault = ProgrammingFault::None;
    // The device's own code, as it told it.
    uint8_t deviceCode = 0;
};
RunReport lastRunReport();
// For a run's own ended notice, which holds the lock lastRunReport takes:
// the outcome and report of the run that is ending.
RunOutcome endingRunOutcome();
RunReport endingRunReport();

// Told when a run has been claimed, before its thread starts and so before
// anything is painted, and when it has ended, after its last paint. Both are
// called under the one-run rule's lock: they must not block or start a run.
struct RunNotices {
    std::function<void()> started;
    std::function<void()> ended;
};

// Starts one run on a new detached thread and returns at once. Refused
// (false) while another run is active or when no thread can be started;
// a refused run gives no notices, a run whose thread cannot start ends at once.
bool startUpdateRun(RunNotices notices = {});
bool isRunActive();
// Blocks until no run is active; hosts use it before they exit.
void waitUntilNoRunActive();
RunOutcome lastRunOutcome();

// Runs UpdateWorker on the calling thread under the same one-run rule;
// false when a run is already active.
bool runUpdateHere(RunOutcome& outcome);

}  // namespace tavrix
