// POSIX: the stop signals come through the one signal pipe, read on a
// plain thread of their own. They are blocked in every other thread, so
// that only that thread's wait is ever interrupted, never the run's. A stop
// that ends the process ends it by the signal itself, as it would have
// ended without the guard, so that the shell sees how the program ended.
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <thread>

#include "app/host/stop_guard.h"
#include "app/host/stop_names.h"
#include "app/host/stop_signal_pipe.h"
#include "app/host/stop_signals_posix.h"

namespace tavrix {
namespace {

static_assert(terminalGoneStop == SIGHUP);

sigset_t takenSignals;

void takeSignals() {
    pthread_sigmask(SIG_UNBLOCK, &takenSignals, nullptr);
    for (;;) {
        pollfd waiting{stopSignalFd(), POLLIN, 0};
        if (poll(&waiting, 1, -1) < 0) continue;  // EINTR: the handler has just written
        for (int number; (number = nextStopSignal()) != 0;)
            takeStop({number, stopSignalName(number), number == SIGHUP});
    }
}

}  // namespace

bool prepareToTakeStops() {
    // Every thread started from here on inherits the mask.
    takenSignals = stopSignalsNotIgnored();
    return catchStopSignals() && pthread_sigmask(SIG_BLOCK, &takenSignals, nullptr) == 0;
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
bool holdUntilTheWritingEnds() {
    return false;
}

void endProcessWithStatus(int status) {
    _exit(status);
}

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
