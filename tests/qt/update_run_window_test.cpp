// Whole runs on the simulated device, started from the window, with the
// run's boxes answered here as a user would.
#include <algorithm>
#include <future>

#include <QMenuBar>
#include <QProgressBar>
#include <QPushButton>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include "app/qt/about_box.h"
#include "app/qt/main_window.h"
#include "app/record/record_database.h"
#include "app/record/run_recorder.h"
#include "app/qt/status_view.h"
#include "app/run/status_lines.h"
#include "app/run/update_run.h"
#include "app/window/window_model.h"
#include "device/services.h"
#include "ink.h"
#include "message_box_wait.h"
#include "sim/simulated_bus.h"

using tavrix::qt::AboutBox;
using tavrix::qt::MainWindow;
using tavrix::qt::test::inkBetween;
using tavrix::qt::test::waitForMessageBox;
namespace sim = tavrix::sim;

namespace {

QString lineText(const tavrix::StatusLine& line) {
    return QString::fromWCharArray(line.text, line.count);
}

// Runs check on the box that the window's own modal question opens, once
// the event loop it runs in is going.
void whenExitIsAsked(std::function<void(QMessageBox&)> check) {
    QTimer::singleShot(0, [check] {
        QTRY_VERIFY(qobject_cast<QMessageBox*>(QApplication::activeModalWidget()));
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        // A failed check must still end the box's event loop.
        auto answerNo = qScopeGuard([box] {
            if (box->isVisible()) box->button(QMessageBox::No)->click();
        });
        check(*box);
    });
}

}  // namespace

class UpdateRunWindowTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { QApplication::setQuitOnLastWindowClosed(false); }

    void cleanup() {
        // A run still waiting for an answer is let go, and ends before the
        // next test resets the bus under it.
        if (window) window->detachRunUserInterface();
        tavrix::waitUntilNoRunActive();
        window.reset();
        tavrix::resetServices();
    }

    void updatesAnOlderDeviceAndShowsItsProgress() {
        startWindow("app-older");
        QProgressBar* progress = window->statusView().progressBar();
        QList<int> pages;
        const QMetaObject::Connection seen =
            connect(progress, &QProgressBar::valueChanged, [&](int value) { pages << value; });
        auto stopSeeing = qScopeGuard([seen] { QObject::disconnect(seen); });
        // The run waits at page 3 until the window has shown it: the window
        // draws the model as it is when it repaints, and a run in virtual
        // time could otherwise be over before the first repaint.
        std::promise<void> release;
        std::shared_future<void> released = release.get_future().share();
        auto releaseRun = qScopeGuard([&] { release.set_value(); });
        const auto feedModel = tavrix::services().userInterface.showProgress;
        tavrix::services().userInterface.showProgress = [=](unsigned done, unsigned total) {
            feedModel(done, total);
            if (done == 3) released.wait();
        };

        updateAction()->trigger();
        QVERIFY(!updateAction()->isEnabled());
        QTRY_VERIFY_WITH_TIMEOUT(progress->isVisible() && progress->value() == 3, 20000);
        QCOMPARE(statusLine(tavrix::statusLine1Y), lineText(tavrix::updatingLine));
        release.set_value();
        releaseRun.dismiss();
        QTRY_VERIFY_WITH_TIMEOUT(updateAction()->isEnabled(), 20000);

        QCOMPARE(tavrix::lastRunOutcome(), tavrix::RunOutcome::Updated);
        QCOMPARE(sim::resetCount(0), 1u);
        QCOMPARE(statusLine(tavrix::statusLine1Y), lineText(tavrix::updateOkLine));
        QCOMPARE(statusLine(tavrix::statusLine2Y), lineText(tavrix::powerCycleLine));
        // Pages go forward only; the last one drawn may be any page after 3.
        QVERIFY(pages.contains(3));
        QVERIFY(std::is_sorted(pages.begin(), pages.end()));
        QVERIFY(!progress->isVisible());
        QCOMPARE(waitForMessageBox(0), nullptr);

        // The lines survive the repaint that a resize brings.
        window->resize(420, 260);
        QTRY_COMPARE(window->statusView().width(), 420);
        tavrix::qt::StatusView& view = window->statusView();
        const QImage image = view.grab().toImage();
        const QColor background = view.palette().color(view.backgroundRole());
        QVERIFY(inkBetween(image, background, tavrix::statusLine1Y, tavrix::statusLine2Y).top >= 0);
        QVERIFY(inkBetween(image, background, tavrix::statusLine2Y, image.height()).top >= 0);
    }

    // Each run of the window is one row: begun as it writes, ended with
    // its outcome, without the window waiting on the file.
    void everyRunIsOnRecord() {
        QTemporaryDir folder;
        QVERIFY(folder.isValid());
        const std::string path = folder.filePath("updates.sqlite").toStdString();
        tavrix::RunRecorder recorder;
        std::string notice;
        tavrix::openRunRecorder(recorder, {false, path, "bench-2", ""}, "window", notice);
        QVERIFY(notice.empty());
        startWindow("app-older", &recorder);
        updateAction()->trigger();
        QTRY_VERIFY_WITH_TIMEOUT(updateAction()->isEnabled(), 20000);
        QVERIFY(tavrix::stopRecordKeeper(*recorder.keeper, 10000));
        delete recorder.keeper;

        tavrix::RecordDatabase database;
        std::string why;
        QVERIFY2(tavrix::openRecord(path, database, why), why.c_str());
        std::vector<tavrix::UpdateRecord> records;
        QVERIFY(tavrix::queryRecords(database, {}, records, why));
        tavrix::closeRecord(database);
        QCOMPARE(records.size(), std::size_t{1});
        const tavrix::UpdateRecord& record = records.front();
        QCOMPARE(record.frontEnd, std::string("window"));
        QCOMPARE(record.station, std::string("bench-2"));
        QCOMPARE(record.result, std::string(tavrix::resultUpdated));
        QCOMPARE(record.imageName, std::string("built-in"));
        QCOMPARE(record.pagesWritten, record.pages);
        QVERIFY(record.pages > 0);
        QCOMPARE(record.imageSha256.size(), std::size_t{64});
    }

    void downgradeIsAskedAndTheAnswerDecides_data() {
        QTest::addColumn<bool>("yes");
        QTest::newRow("Yes") << true;
        QTest::newRow("No") << false;
    }

    void downgradeIsAskedAndTheAnswerDecides() {
        QFETCH(bool, yes);
        startWindow("newer-firmware");
        updateAction()->trigger();
        QMessageBox* question = waitForMessageBox();
        QVERIFY(question);
        QCOMPARE(question->windowTitle(), QString("Ok?"));
        QCOMPARE(question->text(), QString("\nReplacing with an older firmare"));
        QCOMPARE(statusLine(tavrix::statusLine1Y), lineText(tavrix::updatingLine));
        QCOMPARE(statusLine(tavrix::statusLine2Y), lineText(tavrix::doNotTurnOffLine));

        question->button(yes ? QMessageBox::Yes : QMessageBox::No)->click();
        QTRY_VERIFY_WITH_TIMEOUT(updateAction()->isEnabled(), 20000);
        QCOMPARE(sim::resetCount(0), yes ? 1u : 0u);
        QCOMPARE(statusLine(tavrix::statusLine1Y),
                 lineText(yes ? tavrix::updateOkLine : tavrix::notUpdatedLine));
        QCOMPARE(statusLine(tavrix::statusLine2Y), lineText(tavrix::powerCycleLine));
    }

    void secondStartIsRefusedWhileARunIsActive() {
        startWindow("newer-firmware");
        updateAction()->trigger();
        QMessageBox* question = waitForMessageBox();
        QVERIFY(question);
        QVERIFY(!updateAction()->isEnabled());

        // The run is parked at its question: a second start changes nothing.
        window->startUpdate();
        QVERIFY(!tavrix::startUpdateRun());
        QVERIFY(!updateAction()->isEnabled());
        question->button(QMessageBox::No)->click();
        QTRY_VERIFY_WITH_TIMEOUT(updateAction()->isEnabled(), 20000);
        QCOMPARE(waitForMessageBox(100), nullptr);
        QCOMPARE(tavrix::lastRunOutcome(), tavrix::RunOutcome::NotUpdated);
    }

    void noDeviceIsReportedInAWarningAndPaintsNothing() {
        startWindow("no-device");
        updateAction()->trigger();
        QMessageBox* warning = waitForMessageBox();
        QVERIFY(warning);
        QCOMPARE(warning->icon(), QMessageBox::Warning);
        QCOMPARE(warning->windowTitle(), QString(" "));
        warning->button(QMessageBox::Ok)->click();
        QTRY_VERIFY_WITH_TIMEOUT(updateAction()->isEnabled(), 20000);
        QCOMPARE(tavrix::lastRunOutcome(), tavrix::RunOutcome::NoDevice);
        QVERIFY(statusLine(tavrix::statusLine1Y).isEmpty());
        QVERIFY(statusLine(tavrix::statusLine2Y).isEmpty());
    }

    // A device that may not be opened: the platform's advice, in the box.
    void aDeviceThatMayNotBeOpenedIsExplainedInAWarning() {
        startWindow("bootloader");
        sim::Fault unreadable;
        unreadable.operation = sim::Operation::GetProductString;
        unreadable.repeat = 0;  // every serial read fails
        sim::BusConfig config;
        QVERIFY(sim::scenarioConfig("bootloader", config));
        config.faults = {unreadable};
        sim::resetBus(config);
        tavrix::services().deviceAccessProblem = [] {
            return std::string("may not open it: install the udev rule");
        };
        updateAction()->trigger();
        QMessageBox* warning = waitForMessageBox();
        QVERIFY(warning);
        QCOMPARE(warning->text(), QString("may not open it: install the udev rule"));
        warning->button(QMessageBox::Ok)->click();
        QTRY_VERIFY_WITH_TIMEOUT(updateAction()->isEnabled(), 20000);
        QCOMPARE(tavrix::lastRunOutcome(), tavrix::RunOutcome::NotAccessible);
    }

    void windowStaysUsableWhileTheRunWaitsForAnAnswer() {
        startWindow("newer-firmware");
        updateAction()->trigger();
        QMessageBox* question = waitForMessageBox();
        QVERIFY(question);

        window->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(window.get()));
        QTest::keyClick(window.get(), Qt::Key_Question, Qt::AltModifier);
        QPointer<AboutBox> about = window->findChild<AboutBox*>();
        QVERIFY(about);
        QTRY_VERIFY(about->isVisible());
        QTest::keyClick(about, Qt::Key_Escape);
        QTRY_VERIFY(!about);

        question->button(QMessageBox::Yes)->click();
        QTRY_VERIFY_WITH_TIMEOUT(updateAction()->isEnabled(), 20000);
        QCOMPARE(tavrix::lastRunOutcome(), tavrix::RunOutcome::Updated);
    }

    void exitDuringARunAsksFirst_data() {
        QTest::addColumn<bool>("yes");
        QTest::newRow("Yes closes") << true;
        QTest::newRow("No keeps the window") << false;
    }

    void exitDuringARunAsksFirst() {
        QFETCH(bool, yes);
        startWindow("newer-firmware");
        updateAction()->trigger();
        QVERIFY(waitForMessageBox());
        QSignalSpy closed(window.get(), &MainWindow::closed);

        bool asked = false;
        whenExitIsAsked([&](QMessageBox& box) {
            asked = true;
            QCOMPARE(box.text(), QString::fromWCharArray(tavrix::exitDuringRunQuestion));
            QCOMPARE(box.defaultButton(), box.button(QMessageBox::No));
            QCOMPARE(box.standardButtons(), QMessageBox::Yes | QMessageBox::No);
            box.button(yes ? QMessageBox::Yes : QMessageBox::No)->click();
        });
        exitAction()->trigger();
        QVERIFY(asked);
        QCOMPARE(closed.count(), yes ? 1 : 0);
        QCOMPARE(window->isVisible(), !yes);
        QVERIFY(tavrix::isRunActive());
    }

    void aNewRunClearsTheLastOutcomeBeforeItsNoDeviceBox() {
        startWindow("app-older");
        updateAction()->trigger();
        QTRY_VERIFY_WITH_TIMEOUT(updateAction()->isEnabled(), 20000);
        QCOMPARE(statusLine(tavrix::statusLine1Y), lineText(tavrix::updateOkLine));

        sim::BusConfig config;
        QVERIFY(sim::scenarioConfig("no-device", config));
        sim::resetBus(config);
        updateAction()->trigger();
        QMessageBox* warning = waitForMessageBox();
        QVERIFY(warning);
        // Nothing of the last run beside the box.
        QTRY_VERIFY(statusLine(tavrix::statusLine1Y).isEmpty());
        QVERIFY(statusLine(tavrix::statusLine2Y).isEmpty());
        warning->button(QMessageBox::Ok)->click();
        QTRY_VERIFY_WITH_TIMEOUT(updateAction()->isEnabled(), 20000);
        QCOMPARE(tavrix::lastRunOutcome(), tavrix::RunOutcome::NoDevice);
        QVERIFY(statusLine(tavrix::statusLine1Y).isEmpty());
    }

    void exitWithoutARunDoesNotAsk() {
        startWindow("app-older");
        QSignalSpy closed(window.get(), &MainWindow::closed);
        exitAction()->trigger();
        QCOMPARE(closed.count(), 1);
        QVERIFY(!window->isVisible());
    }

private:
    void startWindow(const char* scenario, tavrix::RunRecorder* recorder = nullptr) {
        tavrix::resetServices();
        sim::BusConfig config;
        QVERIFY(sim::scenarioConfig(scenario, config));
        sim::resetBus(config);
        tavrix::Services& services = tavrix::services();
        services.library = sim::simulatedLibrary();
        services.clock = sim::simulatedClock();
        services.writeDiagnostic = [](std::string_view) {};
        window = std::make_unique<MainWindow>();
        if (recorder) window->keepRecordIn(*recorder);
        services.userInterface = window->runUserInterface();
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
    }

    QAction* updateAction() const { return window->findChild<QAction*>("updateFirmwareAction"); }
    QAction* exitAction() const { return window->findChild<QAction*>("exitAction"); }
    QString statusLine(int y) const { return window->statusView().statusLine(y); }

    std::unique_ptr<MainWindow> window;
};

QTEST_MAIN(UpdateRunWindowTest)
#include "update_run_window_test.moc"
