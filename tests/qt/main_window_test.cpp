// The window without a run: its frame, menus, accelerators, About box, and
// how it draws the window model that a run feeds.
#include <future>

#include <QLabel>
#include <QMenuBar>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalSpy>
#include <QStatusBar>
#include <QTest>
#include <QToolBar>

#include "app/qt/about_box.h"
#include "app/qt/application_icon.h"
#include "app/qt/main_window.h"
#include "app/qt/status_view.h"
#include "app/run/status_lines.h"
#include "app/window/window_model.h"
#include "ink.h"

using tavrix::qt::AboutBox;
using tavrix::qt::MainWindow;
using tavrix::qt::test::inkBetween;

namespace {

QStringList textsOf(const QList<QAction*>& actions) {
    QStringList texts;
    for (const QAction* action : actions) texts << action->text();
    return texts;
}

QString lineText(const tavrix::StatusLine& line) {
    return QString::fromWCharArray(line.text, line.count);
}

}  // namespace

class MainWindowTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { QApplication::setQuitOnLastWindowClosed(false); }

    void init() {
        window = std::make_unique<MainWindow>();
        window->show();
        QVERIFY(QTest::qWaitForWindowActive(window.get()));
    }

    void cleanup() { window.reset(); }

    void hasTitleSizeAndIcon() {
        QCOMPARE(window->windowTitle(), QString("Tavrix Update"));
        QCOMPARE(window->size(), QSize(250, 200));
        const QList<QSize> sizes = tavrix::qt::applicationIcon().availableSizes();
        QVERIFY(sizes.contains(QSize(16, 16)));
        QVERIFY(sizes.contains(QSize(256, 256)));
    }

    void hasTheMenusAndNothingElse() {
        QMenuBar* bar = window->menuBar();
        QCOMPARE(textsOf(bar->actions()), QStringList({"&Update", "&Help"}));
        QCOMPARE(textsOf(bar->actions()[0]->menu()->actions()),
                 QStringList({"U&pdate Firmware", "E&xit"}));
        QCOMPARE(textsOf(bar->actions()[1]->menu()->actions()), QStringList({"&About ..."}));
        for (QAction* popup : bar->actions())
            for (QAction* item : popup->menu()->actions()) QVERIFY(item->shortcut().isEmpty());
        QCOMPARE(window->centralWidget(), &window->statusView());
        QCOMPARE(window->findChild<QStatusBar*>(), nullptr);
        QCOMPARE(window->findChild<QToolBar*>(), nullptr);
        QVERIFY(!window->statusView().progressBar()->isVisible());
    }

    void aboutBoxOpensAndCloses_data() {
        QTest::addColumn<QString>("opener");
        QTest::addColumn<QString>("closer");
        for (const char* opener : {"menu", "Alt+?", "Alt+/"})
            for (const char* closer : {"OK", "Enter", "Escape", "close box"})
                QTest::addRow("%s, %s", opener, closer) << opener << closer;
    }

    void aboutBoxOpensAndCloses() {
        QFETCH(QString, opener);
        QFETCH(QString, closer);
        if (opener == "menu") {
            QTest::keyClick(window.get(), Qt::Key_H, Qt::AltModifier);
            QMenu* help = window->menuBar()->actions()[1]->menu();
            QTRY_VERIFY(help->isVisible());
            QTest::keyClick(help, Qt::Key_A);
        } else {
            QTest::keyClick(window.get(), opener == "Alt+?" ? Qt::Key_Question : Qt::Key_Slash,
                            Qt::AltModifier);
        }
        QPointer<AboutBox> about = window->findChild<AboutBox*>();
        QVERIFY(about);
        QTRY_VERIFY(about->isVisible());
        QCOMPARE(about->windowTitle(), QString("About Tavrix Update"));
        QCOMPARE(about->findChild<QLabel*>()->text(), QString("Tavrix Update"));
        auto* ok = about->findChild<QPushButton*>();
        QCOMPARE(ok->text(), QString("OK"));
        QVERIFY(ok->isDefault());
        // Modal to the window alone, as a box owned by it.
        QCOMPARE(about->windowModality(), Qt::WindowModal);

        if (closer == "OK") ok->click();
        if (closer == "Enter") QTest::keyClick(about, Qt::Key_Return);
        if (closer == "Escape") QTest::keyClick(about, Qt::Key_Escape);
        if (closer == "close box") about->close();
        QTRY_VERIFY(!about);
    }

    void exitReachedByItsMnemonicsClosesTheWindow() {
        QTest::keyClick(window.get(), Qt::Key_U, Qt::AltModifier);
        QMenu* update = window->menuBar()->actions()[0]->menu();
        QTRY_VERIFY(update->isVisible());
        QSignalSpy closed(window.get(), &MainWindow::closed);
        QTest::keyClick(update, Qt::Key_X);
        QCOMPARE(closed.count(), 1);
        QVERIFY(!window->isVisible());
    }

    void whatARunFeedsOnItsThreadIsDrawn() {
        tavrix::qt::StatusView& view = window->statusView();
        QAction* update = window->findChild<QAction*>("updateFirmwareAction");
        const tavrix::UserInterface ui = window->runUserInterface();
        std::async(std::launch::async, [&] {
            tavrix::noteRunStarted(window->model());
            // The count may stop short of the text's end.
            ui.paintStatusLine(tavrix::statusLine1Y, L"Firmware update ok           XYZ", 29);
            ui.paintStatusLine(tavrix::statusLine2Y, tavrix::powerCycleLine.text,
                               tavrix::powerCycleLine.count);
            ui.showProgress(3, 10);
        }).get();
        QTRY_COMPARE(view.statusLine(tavrix::statusLine1Y), lineText(tavrix::updateOkLine));
        QCOMPARE(view.statusLine(tavrix::statusLine2Y), lineText(tavrix::powerCycleLine));
        QVERIFY(!update->isEnabled());
        QVERIFY(view.progressBar()->isVisible());
        QCOMPARE(view.progressBar()->value(), 3);
        QCOMPARE(view.progressBar()->maximum(), 10);
        QCOMPARE(view.progressBar()->text(), QString("Page 3 of 10"));

        std::async(std::launch::async, [&] { tavrix::noteRunEnded(window->model()); }).get();
        QTRY_VERIFY(update->isEnabled());
        QVERIFY(!view.progressBar()->isVisible());
        QCOMPARE(view.statusLine(tavrix::statusLine1Y), lineText(tavrix::updateOkLine));

        // The next run starts on an empty window.
        std::async(std::launch::async, [&] { tavrix::noteRunStarted(window->model()); }).get();
        QTRY_VERIFY(view.statusLine(tavrix::statusLine1Y).isEmpty());
        QVERIFY(view.statusLine(tavrix::statusLine2Y).isEmpty());
        const QImage image = view.grab().toImage();
        QCOMPARE(inkBetween(image, view.palette().color(view.backgroundRole()), 0,
                            tavrix::statusLine2Y + view.fontMetrics().height())
                     .top,
                 -1);
    }

    void statusLinesAreDrawnFromTheirTopAndKeptThroughResizes() {
        tavrix::qt::StatusView& view = window->statusView();
        tavrix::noteStatusLine(window->model(), tavrix::statusLine1Y, tavrix::updateOkLine.text,
                               tavrix::updateOkLine.count);
        tavrix::noteStatusLine(window->model(), tavrix::statusLine2Y, tavrix::powerCycleLine.text,
                               tavrix::powerCycleLine.count);
        window->resize(400, 300);
        QTRY_COMPARE(view.width(), 400);
        QTRY_COMPARE(view.statusLine(tavrix::statusLine2Y), lineText(tavrix::powerCycleLine));

        const QImage image = view.grab().toImage();
        const QColor background = view.palette().color(view.backgroundRole());
        const int lineHeight = view.fontMetrics().height();
        QCOMPARE(inkBetween(image, background, 0, tavrix::statusLine1Y).top, -1);
        const auto line1 = inkBetween(image, background, tavrix::statusLine1Y, tavrix::statusLine2Y);
        QVERIFY(line1.top >= tavrix::statusLine1Y);
        QVERIFY(line1.bottom < tavrix::statusLine1Y + lineHeight);
        QVERIFY(line1.left >= tavrix::statusLineX && line1.left < tavrix::statusLineX + 4);
        const auto line2 = inkBetween(image, background, tavrix::statusLine2Y, image.height());
        QVERIFY(line2.top >= tavrix::statusLine2Y);
        QVERIFY(line2.bottom < tavrix::statusLine2Y + lineHeight);
    }

    void progressBarSitsUnderTheLinesAcrossTheWindow() {
        tavrix::qt::StatusView& view = window->statusView();
        tavrix::noteProgress(window->model(), 2, 5);
        window->resize(400, 300);
        QTRY_COMPARE(view.width(), 400);
        QTRY_VERIFY(view.progressBar()->isVisible());
        const QRect bar = view.progressBar()->geometry();
        QVERIFY(view.progressBar()->isVisible());
        QVERIFY(bar.top() >= tavrix::statusLine2Y + view.fontMetrics().height());
        QVERIFY(bar.height() <= 8);
        QCOMPARE(bar.left(), tavrix::statusLineX);
        QCOMPARE(bar.right(), view.width() - 1 - tavrix::statusLineX);
    }

private:
    std::unique_ptr<MainWindow> window;
};

QTEST_MAIN(MainWindowTest)
#include "main_window_test.moc"
