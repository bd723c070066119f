// The run's boxes, sent from a thread other than the GUI thread as the run
// sends them.
#include <chrono>
#include <future>

#include <QScopeGuard>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include "app/qt/run_user_interface.h"
#include "app/qt/status_view.h"
#include "message_box_wait.h"

using namespace std::chrono_literals;
using tavrix::Answer;
using tavrix::qt::RunUserInterface;
using tavrix::qt::StatusView;
using tavrix::qt::test::waitForMessageBox;

Q_DECLARE_METATYPE(Answer)

namespace {

template <typename T>
bool stillWaiting(std::future<T>& result) {
    return result.wait_for(0ms) == std::future_status::timeout;
}

template <typename T>
bool finishes(std::future<T>& result) {
    for (int i = 0; i < 500 && stillWaiting(result); ++i) QTest::qWait(10);
    return !stillWaiting(result);
}

}  // namespace

class RunUserInterfaceTest : public QObject {
    Q_OBJECT

    // Declared after the run's future, so a failed check does not leave the
    // run thread waiting forever while the future's destructor waits for it.
    auto releaseRunOnExit() {
        return qScopeGuard([this] { bridge->detach(); });
    }

private slots:
    void init() {
        view = std::make_unique<StatusView>();
        view->show();
        bridge = std::make_unique<RunUserInterface>(*view);
        ui = bridge->functions();
    }

    void cleanup() {
        bridge.reset();
        view.reset();
    }

    void warningBlocksTheRunUntilClosedAndLeavesTheWindowUsable() {
        auto run = std::async(std::launch::async, [this] { ui.showWarning("Device not found"); });
        auto release = releaseRunOnExit();
        QMessageBox* box = waitForMessageBox();
        QVERIFY(box);
        QCOMPARE(box->windowTitle(), QString(" "));
        QCOMPARE(box->text(), QString("Device not found"));
        QCOMPARE(box->icon(), QMessageBox::Warning);
        QCOMPARE(box->standardButtons(), QMessageBox::Ok);
        QVERIFY(!box->parentWidget());
        // The box blocks only the run, never the window.
        QCOMPARE(QApplication::activeModalWidget(), nullptr);

        QTest::qWait(50);
        QVERIFY(stillWaiting(run));
        box->button(QMessageBox::Ok)->click();
        QVERIFY(finishes(run));
    }

    void questionIsAnsweredByItsButtons_data() {
        QTest::addColumn<QString>("action");
        QTest::addColumn<Answer>("expected");
        QTest::newRow("Yes") << "Yes" << Answer::Yes;
        QTest::newRow("No") << "No" << Answer::No;
        QTest::newRow("Escape") << "Escape" << Answer::No;
        QTest::newRow("Enter") << "Enter" << Answer::No;
        QTest::newRow("close box") << "close" << Answer::No;
    }

    void questionIsAnsweredByItsButtons() {
        QFETCH(QString, action);
        QFETCH(Answer, expected);
        auto run = std::async(std::launch::async, [this] {
            return ui.askQuestion("\nReplacing with an older firmare", "Ok?");
        });
        auto release = releaseRunOnExit();
        QMessageBox* box = waitForMessageBox();
        QVERIFY(box);
        QCOMPARE(box->windowTitle(), QString("Ok?"));
        QCOMPARE(box->text(), QString("\nReplacing with an older firmare"));
        QCOMPARE(box->icon(), QMessageBox::NoIcon);
        QCOMPARE(box->standardButtons(), QMessageBox::Yes | QMessageBox::No);
        QCOMPARE(QApplication::activeModalWidget(), nullptr);

        if (action == "Yes") box->button(QMessageBox::Yes)->click();
        if (action == "No") box->button(QMessageBox::No)->click();
        if (action == "Escape") QTest::keyClick(box, Qt::Key_Escape);
        if (action == "Enter") QTest::keyClick(box, Qt::Key_Return);
        if (action == "close") box->close();
        QVERIFY(finishes(run));
        QCOMPARE(run.get(), expected);
    }

    void questionAskedOnTheGuiThreadIsShownModally() {
        QTimer::singleShot(0, [] {
            QTRY_VERIFY(qobject_cast<QMessageBox*>(QApplication::activeModalWidget()));
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            box->button(QMessageBox::Yes)->click();
        });
        QCOMPARE(ui.askQuestion("Error", " "), Answer::Yes);
    }

    void boxTextIsNotMarkup() {
        auto run = std::async(std::launch::async, [this] { ui.showWarning("<b>x</b>"); });
        auto release = releaseRunOnExit();
        QMessageBox* box = waitForMessageBox();
        QVERIFY(box);
        QCOMPARE(box->textFormat(), Qt::PlainText);
        box->button(QMessageBox::Ok)->click();
        QVERIFY(finishes(run));
    }

    void detachReleasesARunWaitingForAnAnswer() {
        auto run = std::async(std::launch::async, [this] { return ui.askQuestion("Error", " "); });
        auto release = releaseRunOnExit();
        QPointer<QMessageBox> box = waitForMessageBox();
        QVERIFY(box);
        bridge->detach();
        QVERIFY(finishes(run));
        QCOMPARE(run.get(), Answer::NotShown);
        QVERIFY(!box);
    }

    void afterDetachNothingIsShown() {
        bridge->detach();
        auto run = std::async(std::launch::async, [this] {
            ui.showWarning("Device not found");
            return ui.askQuestion("Error", " ");
        });
        QVERIFY(finishes(run));
        QCOMPARE(run.get(), Answer::NotShown);
        QTest::qWait(20);
        QCOMPARE(waitForMessageBox(0), nullptr);
    }

private:
    std::unique_ptr<StatusView> view;
    std::unique_ptr<RunUserInterface> bridge;
    tavrix::UserInterface ui;
};

QTEST_MAIN(RunUserInterfaceTest)
#include "run_user_interface_test.moc"
