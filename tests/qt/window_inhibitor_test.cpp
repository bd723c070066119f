// A run started from the window holds the logind inhibitor while it writes
// the flash, and lets go once the writing has ended. Runs against the logind
// stand-in on a private system bus (tests/session/with_system_bus.sh).
#include <string>
#include <vector>

#include <QApplication>
#include <QTest>

#include "app/qt/main_window.h"
#include "app/run/update_run.h"
#include "device/services.h"
#include "sim/simulated_bus.h"
#include "tests/session/logind_inhibitors.h"

namespace {

QString joined(const std::vector<std::string>& held) {
    QStringList lines;
    for (const std::string& line : held) lines << QString::fromStdString(line);
    return lines.join("; ");
}

}  // namespace

class WindowInhibitorTest : public QObject {
    Q_OBJECT

private slots:
    void heldWhileTheWindowsRunWrites() {
        tavrix::resetServices();
        tavrix::sim::BusConfig config;
        QVERIFY(tavrix::sim::scenarioConfig("app-older", config));
        tavrix::sim::resetBus(config);
        tavrix::services().library = tavrix::sim::simulatedLibrary();
        tavrix::services().clock = tavrix::sim::simulatedClock();

        tavrix::qt::MainWindow window;
        tavrix::UserInterface ui = window.runUserInterface();
        // Sampled on the run's thread at its first page, which waits for it.
        std::vector<std::string> duringWriting = {"not sampled"};
        ui.showProgress = [&duringWriting, show = ui.showProgress](unsigned done,
                                                                   unsigned total) {
            if (done == 1) duringWriting = tavrix::testing::heldOnceTaken();
            if (show) show(done, total);
        };
        tavrix::services().userInterface = ui;

        QVERIFY(tavrix::testing::heldInhibitors().empty());
        window.startUpdate();
        QTRY_VERIFY_WITH_TIMEOUT(!tavrix::isRunActive(), 60000);
        QCOMPARE(tavrix::lastRunOutcome(), tavrix::RunOutcome::Updated);
        QCOMPARE(joined(duringWriting), joined(tavrix::testing::programInhibitor));
        QCOMPARE(joined(tavrix::testing::heldOnceSettled()), QString());
        window.detachRunUserInterface();
        tavrix::resetServices();
    }
};

QTEST_MAIN(WindowInhibitorTest)
#include "window_inhibitor_test.moc"
