#include "app/console/console_signals.h"

#include <cstdio>

#include "app/console/console_host.h"
#include "app/host/stop_guard.h"

namespace tavrix {

bool guardConsoleRunAgainstSignals() {
    StopGuardHooks hooks;
    hooks.writingGoesOn = [](const TakenStop& stop) {
        showSignalWarning(stop.terminalGone
                              ? terminalGoneInWritingWarning()
                              : "Stopping now would leave the device in its bootloader until the "
                                "next update, so the update goes on. Press Ctrl-C again to stop "
                                "anyway.");
    };
    hooks.stopping = [](const TakenStop& stop, bool, bool deviceClosed) {
        const int status = lastWordOnStop(stop.number, stop.name.c_str(), deviceClosed);
        // Not fflush(nullptr): the run may sit in a read of standard input,
        // holding that stream's lock.
        std::fflush(stdout);
        std::fflush(stderr);
        leaveConsoleForStop();
        // The outcome line was out before the stop: it stands.
        return status;
    };
    return guardAgainstStops(std::move(hooks));
}

}  // namespace tavrix
