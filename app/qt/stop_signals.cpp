#include "app/qt/stop_signals.h"

#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

#include <QPointer>
#include <QSocketNotifier>
#include <QWidget>

namespace tavrix::qt {
namespace {

// [0] read by the GUI thread, [1] written by the handler.
int signalSockets[2] = {-1, -1};

// May run on any thread, the run's too: only writes one byte. The socket
// does not block, and a full one already holds a close request.
void noteSignal(int) {
    const int savedErrno = errno;
    const char byte = 1;
    [[maybe_unused]] const ssize_t written = ::write(signalSockets[1], &byte, 1);
    errno = savedErrno;
}

}  // namespace

bool closeOnStopSignals(QWidget& window) {
    if (signalSockets[0] < 0 &&
        ::socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0, signalSockets) != 0)
        return false;

    auto* notifier = new QSocketNotifier(signalSockets[0], QSocketNotifier::Read, &window);
    QPointer<QWidget> target(&window);
    QObject::connect(notifier, &QSocketNotifier::activated, &window, [target] {
        char bytes[64];
        while (::read(signalSockets[0], bytes, sizeof bytes) > 0) {
        }
        if (target) target->close();
    });

    struct sigaction action {};
    action.sa_handler = noteSignal;
    sigemptyset(&action.sa_mask);
    // The run's and Qt's own system calls carry on rather than fail.
    action.sa_flags = SA_RESTART;
    for (int number : {SIGINT, SIGTERM, SIGHUP})
        if (::sigaction(number, &action, nullptr) != 0) return false;
    return true;
}

}  // namespace tavrix::qt
