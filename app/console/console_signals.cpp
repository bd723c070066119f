#include "app/console/console_signals.h"

#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <string>
#include <thread>

#include "app/console/console_host.h"
#include "app/console/device_gate.h"
#include "device/services.h"

namespace tavrix {
namespace {

std::atomic<bool> flashWriting{false};

// The stop signals the run takes itself: those the caller did not set to
// be ignored. Blocked for sigwait, an ignored signal would still be
// delivered, and a SIGHUP under nohup would stop the run.
sigset_t stopSignalsNotIgnored() {
    sigset_t set;
    sigemptyset(&set);
    for (const int number : {SIGINT, SIGTERM, SIGHUP}) {
        struct sigaction current {};
        if (sigaction(number, nullptr, &current) == 0 && !(current.sa_flags & SA_SIGINFO) &&
            current.sa_handler == SIG_IGN)
            continue;
        sigaddset(&set, number);
    }
    return set;
}

const char* signalName(int number) {
    switch (number) {
        case SIGINT:
            return "SIGINT";
        case SIGTERM:
            return "SIGTERM";
        case SIGHUP:
            return "SIGHUP";
        default:
            return "a signal";
    }
}

// Ends the process by the signal itself, as it would have without this
// guard, so that the shell sees how the program ended.
[[noreturn]] void stopBy(int number) {
    const unsigned closed = closeDeviceForGood();
    const int status = lastWordOnStop(signalName(number), closed > 0);
    // Not fflush(nullptr): the run may sit in a read of standard input,
    // holding that stream's lock.
    std::fflush(stdout);
    std::fflush(stderr);
    // The outcome line was out before the signal: it stands.
    if (status >= 0) _exit(status);
    ::signal(number, SIG_DFL);
    sigset_t only;
    sigemptyset(&only);
    sigaddset(&only, number);
    pthread_sigmask(SIG_UNBLOCK, &only, nullptr);
    raise(number);
    _exit(128 + number);  // not reached while the default action ends the process
}

// Runs on a thread of its own: a plain thread, so it may print and lock.
void takeSignals(sigset_t set) {
    bool warned = false;
    for (;;) {
        int number = 0;
        if (sigwait(&set, &number) != 0) continue;
        if (flashWriting.load() && number == SIGHUP) {
            showSignalWarning(
                "SIGHUP while the flash is being written: the update goes on, as stopping now "
                "would leave the device in its bootloader until the next update.");
            continue;
        }
        if (flashWriting.load() && !warned) {
            warned = true;
            showSignalWarning(
                "Stopping now would leave the device in its bootloader until the next "
                "update, so the update goes on. Press Ctrl-C again to stop anyway.");
            continue;
        }
        stopBy(number);
    }
}

}  // namespace

void ignoreBrokenPipes() { ::signal(SIGPIPE, SIG_IGN); }

bool guardConsoleRunAgainstSignals() {
    const sigset_t set = stopSignalsNotIgnored();
    if (pthread_sigmask(SIG_BLOCK, &set, nullptr) != 0) return false;
    installDeviceGate();
    services().userInterface.showWriting = [](bool writing) { flashWriting.store(writing); };
    try {
        std::thread(takeSignals, set).detach();
    } catch (...) {
        pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
        return false;
    }
    return true;
}

}  // namespace tavrix
