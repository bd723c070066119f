#include "app/host/stop_signal_set_posix.h"

namespace tavrix {

bool signalLeftIgnored(int number) {
    struct sigaction current {};
    return sigaction(number, nullptr, &current) == 0 && !(current.sa_flags & SA_SIGINFO) &&
           current.sa_handler == SIG_IGN;
}

sigset_t stopSignalsNotIgnored() {
    sigset_t set;
    sigemptyset(&set);
    for (const int number : stopSignalNumbers)
        if (!signalLeftIgnored(number)) sigaddset(&set, number);
    return set;
}

}  // namespace tavrix
