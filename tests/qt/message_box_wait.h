#pragma once
// Finding the boxes a run opens on the GUI thread, for tests that answer them.
#include <QApplication>
#include <QDeadlineTimer>
#include <QMessageBox>
#include <QTest>

namespace tavrix::qt::test {

// The visible top-level message box, waiting for one to appear; nullptr when
// none does in time.
inline QMessageBox* waitForMessageBox(int timeoutMilliseconds = 5000) {
    QDeadlineTimer deadline(timeoutMilliseconds);
    do {
        for (QWidget* widget : QApplication::topLevelWidgets()) {
            auto* box = qobject_cast<QMessageBox*>(widget);
            if (box && box->isVisible()) return box;
        }
        QTest::qWait(5);
    } while (!deadline.hasExpired());
    return nullptr;
}

}  // namespace tavrix::qt::test
