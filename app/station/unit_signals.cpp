#include "app/station/unit_signals.h"

#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <thread>

#include "app/console/device_gate.h"
#include "device/services.h"

namespace tavrix {
namespace {

std::atomic<bool> flashWriting{false};
UnitSignalHooks unitHooks;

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

[[noreturn]] void stopBy(int number, bool inWriting) {
    closeDeviceForGood();
    if (unitHooks.stopping) unitHooks.stopping(number, inWriting);
    ::signal(number, SIG_DFL);
    sigset_t only;
    sigemptyset(&only);
    sigaddset(&only, number);
    pthread_sigmask(SIG_UNBLOCK, &only, nullptr);
    raise(number);
    _exit(128 + number);
}

void takeSignals(sigset_t set) {
    bool waited = false;
    bool noted = false;
    for (;;) {
        int number = 0;
        if (sigwait(&set, &number) != 0) continue;
        const bool writing = flashWriting.load();
        if (writing && (number == SIGHUP || !waited)) {
            if (!noted && unitHooks.note)
                unitHooks.note(stopSignalName(number) +
                               " came while writing: the writing goes on, as stopping would "
                               "leave the unit in its bootloader");
            noted = true;
            if (number != SIGHUP) waited = true;
            continue;
        }
        stopBy(number, writing);
    }
}

}  // namespace

std::string stopSignalName(int number) {
    switch (number) {
        case SIGINT:
            return "SIGINT";
        case SIGTERM:
            return "SIGTERM";
        case SIGHUP:
            return "SIGHUP";
        default:
            return "signal " + std::to_string(number);
    }
}

bool guardUnitAgainstSignals(UnitSignalHooks hooks) {
    unitHooks = std::move(hooks);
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
