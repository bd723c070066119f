#pragma once
// One firmware update from start to end, on a thread of its own. The run
// reports through the installed services (warning boxes, questions, status
// lines, progress) and leaves its outcome in the last status lines painted.
#include <cstdint>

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

// Starts one run on a new detached thread and returns at once. Refused
// (false) while another run is active or when no thread can be started.
bool startUpdateRun();
bool isRunActive();
// Blocks until no run is active; hosts use it before they exit.
void waitUntilNoRunActive();
RunOutcome lastRunOutcome();

// Runs UpdateWorker on the calling thread under the same one-run rule;
// false when a run is already active.
bool runUpdateHere(RunOutcome& outcome);

}  // namespace tavrix
