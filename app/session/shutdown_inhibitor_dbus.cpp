// The inhibitor through Qt D-Bus. Called from a run's thread, with or
// without a Qt application: blocking calls need no event loop.
#include <fcntl.h>
#include <unistd.h>

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusUnixFileDescriptor>
#include <QString>
#include <QVariant>

#include "app/run/shutdown_reason.h"
#include "app/session/shutdown_inhibitor.h"

namespace tavrix {
namespace {

// logind answers at once; a bus that does not must not hold a run up long.
constexpr int inhibitTimeoutMilliseconds = 3000;

}  // namespace

bool holdShutdownInhibitor(ShutdownInhibitor& inhibitor, std::string& error) {
    QDBusConnection bus = QDBusConnection::systemBus();
    if (!bus.isConnected()) {
        error = "no system bus";
        return false;
    }
    QDBusMessage call =
        QDBusMessage::createMethodCall("org.freedesktop.login1", "/org/freedesktop/login1",
                                       "org.freedesktop.login1.Manager", "Inhibit");
    call << QString("shutdown:sleep") << QString("Tavrix Update")
         << QString::fromWCharArray(shutdownBlockReason) << QString("block");
    const QDBusMessage reply = bus.call(call, QDBus::Block, inhibitTimeoutMilliseconds);
    if (reply.type() != QDBusMessage::ReplyMessage) {
        error = "logind: " + reply.errorMessage().toStdString();
        return false;
    }
    const QDBusUnixFileDescriptor held =
        reply.arguments().value(0).value<QDBusUnixFileDescriptor>();
    // The reply's own copy closes with it; ours lasts until released.
    const int descriptor = held.isValid() ? fcntl(held.fileDescriptor(), F_DUPFD_CLOEXEC, 0) : -1;
    if (descriptor < 0) {
        error = "logind gave no inhibitor";
        return false;
    }
    inhibitor.descriptor = descriptor;
    return true;
}

void releaseShutdownInhibitor(ShutdownInhibitor& inhibitor) {
    if (inhibitor.descriptor >= 0) ::close(inhibitor.descriptor);
    inhibitor.descriptor = -1;
}

}  // namespace tavrix
