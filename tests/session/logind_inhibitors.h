#pragma once
// What the logind stand-in (python3-dbusmock's logind, on the bus that
// with_system_bus.sh starts) holds, for tests of the inhibitor.
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QString>

namespace tavrix::testing {

// One "what|who|why|mode" for each inhibitor held now.
inline std::vector<std::string> heldInhibitors() {
    const QDBusMessage reply = QDBusConnection::systemBus().call(
        QDBusMessage::createMethodCall("org.freedesktop.login1", "/org/freedesktop/login1",
                                       "org.freedesktop.login1.Manager", "ListInhibitors"));
    std::vector<std::string> held;
    if (reply.type() != QDBusMessage::ReplyMessage) {
        held.push_back("no answer: " + reply.errorMessage().toStdString());
        return held;
    }
    const QDBusArgument list = reply.arguments().value(0).value<QDBusArgument>();
    list.beginArray();
    while (!list.atEnd()) {
        QString what, who, why, mode;
        uint user = 0, process = 0;
        list.beginStructure();
        list >> what >> who >> why >> mode >> user >> process;
        list.endStructure();
        held.push_back((what + "|" + who + "|" + why + "|" + mode).toStdString());
    }
    list.endArray();
    return held;
}

// The program's own inhibitor, as the stand-in lists it.
inline const std::vector<std::string> programInhibitor = {
    "shutdown:sleep|Tavrix Update|A firmware update is being written.|block"};

// logind notices a closed inhibitor in its own time; a minute is far more
// than a busy machine needs.
// What is held once something is: the window asks on a helper thread as
// the writing begins, so logind's answer comes a moment after.
inline std::vector<std::string> heldOnceTaken() {
    for (int tries = 0; tries < 3000; ++tries) {
        if (!heldInhibitors().empty()) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return heldInhibitors();
}

inline std::vector<std::string> heldOnceSettled() {
    for (int tries = 0; tries < 3000; ++tries) {
        if (heldInhibitors().empty()) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return heldInhibitors();
}

}  // namespace tavrix::testing
