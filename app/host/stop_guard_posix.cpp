// POSIX: the stop signals are blocked in every thread and taken by sigwait
// on a plain thread of their own. A stop that ends the process ends it by
// the signal itself, as it would have ended without the guard, so that the
// shell sees how the program ended.
#include <signal.h>
#include <unistd.h>

#include <thread>

#include "app/host/stop_guard.h"
#include "app/host/stop_names.h"
#include "app/host/stop_signal_set_posix.h"

namespace tavrix {
namespace {

static_assert(terminalGoneStop == SIGHUP);

sigset_t takenSignals;

void takeSignals() {
    for (;;) {
        int number = 0;
        if (sigwait(&takenSignals, &number) != 0) continue;
        takeStop({number, stopSignalName(number), number == SIGHUP});
    }
}

}  // namespace

bool prepareToTakeStops() {
    // Blocked for sigwait, an ignored signal would be delivered again.
    takenSignals = stopSignalsNotIgnored();
    return pthread_sigmask(SIG_BLOCK, &takenSignals, nullptr) == 0;
}

bool startTakingStops() {
    try {
        std::thread(takeSignals).detach();
    } catch (...) {
        pthread_sigmask(SIG_UNBLOCK, &takenSignals, nullptr);
        return false;
    }
    return true;
}

void writingChanged(bool) {}

// SIGHUP in the writing is dropped: the run goes on to its end.
bool holdUntilTheWritingEnds() { return false; }

void endProcessWithStatus(int status) { _exit(status); }

void endProcessByStop(int number) {
    ::signal(number, SIG_DFL);
    sigset_t only;
    sigemptyset(&only);
    sigaddset(&only, number);
    pthread_sigmask(SIG_UNBLOCK, &only, nullptr);
    raise(number);
    _exit(128 + number);  // not reached while the default action ends the process
}

}  // namespace tavrix
