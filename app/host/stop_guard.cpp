#include "app/host/stop_guard.h"

#include <atomic>

#include "app/host/device_gate.h"
#include "device/services.h"

namespace tavrix {
namespace {

std::atomic<bool> flashWriting{false};
// A stop other than the terminal gone has waited for the writing once.
std::atomic<bool> waitedOnce{false};
StopGuardHooks guardHooks;

[[noreturn]] void stopNow(const TakenStop& stop, bool inWriting) {
    const unsigned closed = closeDeviceForGood();
    const int status = guardHooks.stopping ? guardHooks.stopping(stop, inWriting, closed > 0) : -1;
    if (status >= 0) endProcessWithStatus(status);
    endProcessByStop(stop.number);
}

void sayWritingGoesOn(const TakenStop& stop) {
    if (guardHooks.writingGoesOn) guardHooks.writingGoesOn(stop);
}

}  // namespace

void takeStop(const TakenStop& stop) {
    const bool writing = flashWriting.load();
    if (writing && stop.terminalGone) {
        sayWritingGoesOn(stop);
        if (!holdUntilTheWritingEnds()) return;
        stopNow(stop, false);
    }
    if (writing && !waitedOnce.exchange(true)) {
        sayWritingGoesOn(stop);
        return;
    }
    stopNow(stop, writing);
}

bool guardAgainstStops(StopGuardHooks hooks) {
    guardHooks = std::move(hooks);
    if (!prepareToTakeStops()) return false;
    installDeviceGate();
    services().userInterface.showWriting = [](bool writing) {
        flashWriting.store(writing);
        writingChanged(writing);
    };
    return startTakingStops();
}

}  // namespace tavrix
