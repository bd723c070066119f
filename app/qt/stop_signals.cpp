#include "app/qt/stop_signals.h"

#include <QPointer>
#include <QSocketNotifier>
#include <QWidget>

#include "app/host/stop_signal_pipe.h"

namespace tavrix::qt {

bool closeOnStopSignals(QWidget& window) {
    if (!catchStopSignals()) return false;
    auto* notifier = new QSocketNotifier(stopSignalFd(), QSocketNotifier::Read, &window);
    QPointer<QWidget> target(&window);
    QObject::connect(notifier, &QSocketNotifier::activated, &window, [target] {
        bool taken = false;
        while (nextStopSignal() != 0) taken = true;
        if (taken && target) target->close();
    });
    return true;
}

}  // namespace tavrix::qt
