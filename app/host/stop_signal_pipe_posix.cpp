#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>

#include "app/host/stop_signal_pipe.h"
#include "app/host/stop_signals_posix.h"

namespace tavrix {
namespace {

int signalPipe[2] = {-1, -1};

// A handler may only write. The pipe does not block: a full one already
// holds more stops than anyone reads.
extern "C" void onStopSignal(int number) {
    const int saved = errno;
    const char byte = static_cast<char>(number);
    [[maybe_unused]] const ssize_t written = write(signalPipe[1], &byte, 1);
    errno = saved;
}

// Above the standard descriptors, whatever was closed at start: the
// program's own output must never read as a stop.
bool aboveStandardDescriptors(int& descriptor) {
    if (descriptor > STDERR_FILENO) return true;
    const int moved = fcntl(descriptor, F_DUPFD_CLOEXEC, STDERR_FILENO + 1);
    if (moved < 0) return false;
    fcntl(moved, F_SETFL, O_NONBLOCK);
    descriptor = moved;
    return true;
}

bool openSignalPipe() {
    int ends[2];
    if (pipe2(ends, O_CLOEXEC | O_NONBLOCK) != 0) return false;
    // The low numbers stay open (and on whatever they were) until both are moved.
    const int low[2] = {ends[0], ends[1]};
    if (!aboveStandardDescriptors(ends[0]) || !aboveStandardDescriptors(ends[1])) return false;
    for (int i = 0; i < 2; ++i)
        if (low[i] != ends[i]) close(low[i]);
    signalPipe[0] = ends[0];
    signalPipe[1] = ends[1];
    return true;
}

}  // namespace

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

bool catchStopSignals() {
    if (signalPipe[0] >= 0) return true;
    // Asked before the handler is in: afterwards none looks ignored.
    const sigset_t taken = stopSignalsNotIgnored();
    if (!openSignalPipe()) return false;
    for (const int number : stopSignalNumbers) {
        if (!sigismember(&taken, number)) continue;
        struct sigaction action {};
        action.sa_handler = onStopSignal;
        sigemptyset(&action.sa_mask);
        // The run's and the window's own system calls carry on rather than fail.
        action.sa_flags = SA_RESTART;
        sigaction(number, &action, nullptr);
    }
    return true;
}

int stopSignalFd() {
    return signalPipe[0];
}

int nextStopSignal() {
    char number = 0;
    return read(signalPipe[0], &number, 1) == 1 ? number : 0;
}

}  // namespace tavrix
