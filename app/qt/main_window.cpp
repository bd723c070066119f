#include "app/qt/main_window.h"

#include <QAction>
#include <QCloseEvent>
#include <QKeySequence>
#include <QMenuBar>
#include <QShortcut>
#include <QTimer>

#include "app/qt/about_box.h"
#include "app/qt/message_boxes.h"
#include "app/qt/run_user_interface.h"
#include "app/qt/status_view.h"
#include "app/update_run.h"

namespace tavrix::qt {

namespace {

constexpr int windowWidth = 250;
constexpr int windowHeight = 200;
// The run has no end notice of its own; the window looks this often while
// one is active.
constexpr int runWatchMilliseconds = 50;

}  // namespace

MainWindow::MainWindow()
    : view_(new StatusView(this)),
      runUserInterface_(std::make_unique<RunUserInterface>(*view_)),
      runWatch_(new QTimer(this)) {
    setWindowTitle("Tavrix Update");
    setCentralWidget(view_);
    resize(windowWidth, windowHeight);

    QMenu* update = menuBar()->addMenu("&Update");
    updateAction_ = update->addAction("U&pdate Firmware", this, &MainWindow::startUpdate);
    updateAction_->setObjectName("updateFirmwareAction");
    QAction* exit = update->addAction("E&xit", this, &QWidget::close);
    exit->setObjectName("exitAction");
    QMenu* help = menuBar()->addMenu("&Help");
    QAction* about = help->addAction("&About ...", this, &MainWindow::showAbout);
    about->setObjectName("aboutAction");

    // Window shortcuts rather than the action's own, so the menu item shows
    // its text alone.
    for (QKeyCombination keys : {Qt::ALT | Qt::Key_Question, Qt::ALT | Qt::Key_Slash})
        connect(new QShortcut(QKeySequence(keys), this), &QShortcut::activated, this,
                &MainWindow::showAbout);

    runWatch_->setInterval(runWatchMilliseconds);
    connect(runWatch_, &QTimer::timeout, this, &MainWindow::checkRun);
}

MainWindow::~MainWindow() = default;

UserInterface MainWindow::runUserInterface() const { return runUserInterface_->functions(); }

void MainWindow::detachRunUserInterface() { runUserInterface_->detach(); }

void MainWindow::startUpdate() {
    // A second start while a run is active is refused by the run itself.
    if (!startUpdateRun() && !isRunActive()) return;
    followRun();
}

void MainWindow::showAbout() {
    if (about_) {
        about_->raise();
        about_->activateWindow();
        return;
    }
    about_ = new AboutBox(this);
    about_->setAttribute(Qt::WA_DeleteOnClose);
    about_->open();
}

void MainWindow::closeEvent(QCloseEvent* event) {
    if (isRunActive() && !confirmExitDuringRun()) {
        event->ignore();
        return;
    }
    event->accept();
    emit closed();
}

void MainWindow::followRun() {
    updateAction_->setEnabled(false);
    runWatch_->start();
}

void MainWindow::checkRun() {
    if (isRunActive()) return;
    runWatch_->stop();
    // Queued behind whatever the run posted before it ended, so its last
    // progress report cannot show the bar again afterwards.
    QMetaObject::invokeMethod(this, &MainWindow::runEnded, Qt::QueuedConnection);
}

void MainWindow::runEnded() {
    view_->hideProgress();
    updateAction_->setEnabled(true);
}

bool MainWindow::confirmExitDuringRun() {
    std::unique_ptr<QMessageBox> box(makeQuestionBox(
        "A firmware update is running.\nExit anyway?", "Tavrix Update", QMessageBox::No));
    box->setObjectName("exitQuestion");
    return box->exec() == QMessageBox::Yes;
}

}  // namespace tavrix::qt
