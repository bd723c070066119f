// Under a real X server (Xvfb): the window after a successful update on the
// simulated device, as the X server shows it, kept as a PNG for CI.
#include <QDir>
#include <QFileInfo>
#include <QScreen>
#include <QTest>

#include "app/qt/application_icon.h"
#include "app/qt/main_window.h"
#include "app/qt/status_view.h"
#include "app/run/status_lines.h"
#include "app/run/update_run.h"
#include "device/services.h"
#include "ink.h"
#include "sim/simulated_bus.h"

using tavrix::qt::test::inkBetween;

class WindowScreenshot : public QObject {
    Q_OBJECT

private slots:
    void windowAfterASuccessfulUpdate() {
        QCOMPARE(QGuiApplication::platformName(), QString("xcb"));
        QApplication::setWindowIcon(tavrix::qt::applicationIcon());
        tavrix::resetServices();
        tavrix::sim::BusConfig config;
        QVERIFY(tavrix::sim::scenarioConfig("app-older", config));
        tavrix::sim::resetBus(config);
        tavrix::services().library = tavrix::sim::simulatedLibrary();
        tavrix::services().clock = tavrix::sim::simulatedClock();
        tavrix::services().writeDiagnostic = [](std::string_view) {};

        tavrix::qt::MainWindow window;
        tavrix::services().userInterface = window.runUserInterface();
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        window.startUpdate();
        QVERIFY(QTest::qWaitFor([] { return !tavrix::isRunActive(); }, 20000));
        QCOMPARE(tavrix::lastRunOutcome(), tavrix::RunOutcome::Updated);
        QTRY_VERIFY(!window.statusView().statusLine(tavrix::statusLine2Y).isEmpty());
        // Let the X server show the last repaint before reading it back.
        QTest::qWait(200);

        const QImage shot = window.screen()->grabWindow(window.winId()).toImage();
        QVERIFY(!shot.isNull());
        const QString file = TAVRIX_SCREENSHOT_FILE;
        QVERIFY(QDir().mkpath(QFileInfo(file).path()));
        QVERIFY(shot.save(file));
        qInfo("screenshot: %s", qPrintable(file));

        // Both lines reached the screen where the view puts them.
        const tavrix::qt::StatusView& view = window.statusView();
        const int top = view.mapTo(&window, QPoint(0, 0)).y();
        const QColor background = view.palette().color(view.backgroundRole());
        QVERIFY(inkBetween(shot, background, top + tavrix::statusLine1Y,
                           top + tavrix::statusLine2Y).top >= 0);
        QVERIFY(inkBetween(shot, background, top + tavrix::statusLine2Y, shot.height()).top >= 0);
    }

    void cleanupTestCase() { tavrix::resetServices(); }
};

QTEST_MAIN(WindowScreenshot)
#include "window_screenshot.moc"
