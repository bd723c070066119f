#include "app/station/stop_signals.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>

#include "app/host/stop_signal_set_posix.h"

namespace tavrix {
namespace {

int signalPipe[2] = {-1, -1};

// A handler may only write.
extern "C" void onStopSignal(int number) {
    const int saved = errno;
    const char byte = static_cast<char>(number);
    [[maybe_unused]] const ssize_t written = write(signalPipe[1], &byte, 1);
    errno = saved;
}

// Above the standard descriptors, whatever was closed at start: the
// station's own output must never read as a stop.
bool aboveStandardDescriptors(int& descriptor) {
    if (descriptor > STDERR_FILENO) return true;
    const int moved = fcntl(descriptor, F_DUPFD_CLOEXEC, STDERR_FILENO + 1);
    if (moved < 0) return false;
    fcntl(moved, F_SETFL, O_NONBLOCK);
    descriptor = moved;
    return true;
}

}  // namespace

bool catchStationStopSignals() {
    int ends[2];
    if (pipe2(ends, O_CLOEXEC | O_NONBLOCK) != 0) return false;
    // The low numbers stay open (and on whatever they were) until both are moved.
    const int low[2] = {ends[0], ends[1]};
    if (!aboveStandardDescriptors(ends[0]) || !aboveStandardDescriptors(ends[1])) return false;
    for (int i = 0; i < 2; ++i)
        if (low[i] != ends[i]) close(low[i]);
    signalPipe[0] = ends[0];
    signalPipe[1] = ends[1];
    for (const int number : stopSignalNumbers) {
        if (signalLeftIgnored(number)) continue;
        struct sigaction action {};
        action.sa_handler = onStopSignal;
        sigemptyset(&action.sa_mask);
        action.sa_flags = SA_RESTART;
        sigaction(number, &action, nullptr);
    }
    return true;
}

int stationStopSignalFd() { return signalPipe[0]; }

int nextStationStopSignal() {
    char number = 0;
    return read(signalPipe[0], &number, 1) == 1 ? number : 0;
}

}  // namespace tavrix
