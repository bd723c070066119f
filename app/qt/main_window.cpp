#include "app/qt/main_window.h"

#include <QAction>
#include <QCloseEvent>
#include <QKeySequence>
#include <QMenuBar>
#include <QShortcut>

#include "app/qt/about_box.h"
#include "app/qt/message_boxes.h"
#include "app/qt/run_user_interface.h"
#include "app/qt/status_view.h"
#include "app/session/shutdown_inhibitor.h"

namespace tavrix::qt {

namespace {

constexpr int windowWidth = 250;
constexpr int windowHeight = 200;

}  // namespace

MainWindow::MainWindow()
    : model_(std::make_shared<WindowModel>()),
      view_(new StatusView(this)),
      runUserInterface_(std::make_unique<RunUserInterface>(*view_)) {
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

    // Always queued: the notice comes under the model's lock, mostly on a
    // run's thread, and refresh() takes that lock again.
    connect(this, &MainWindow::modelChanged, this, &MainWindow::refresh, Qt::QueuedConnection);
    setChangedNotice(*model_, [this] { emit modelChanged(); });
    refresh();
}

// A run that outlives the window goes on feeding the model, but tells this
// window nothing more.
MainWindow::~MainWindow() { setChangedNotice(*model_, {}); }

UserInterface MainWindow::runUserInterface() const {
    UserInterface ui = runUserInterface_->functions();
    feedModelFromRun(ui, model_);
    // Logging off or shutting down must not cut the writing short; without
    // logind the run goes on as it is.
    inhibitShutdownWhileWriting(ui, {});
    if (recorder_) keepRunRecordWhileWriting(*recorder_, ui);
    return ui;
}

void MainWindow::detachRunUserInterface() { runUserInterface_->detach(); }

void MainWindow::startUpdate() {
    if (forwardCommand(*model_, WindowCommand::UpdateFirmware) != WindowAction::StartRun) return;
    RunNotices record;
    if (recorder_) {
        // Both under the run's lock: nothing here waits on the file.
        record.started = [recorder = recorder_] { recordRunStarts(*recorder, "", ""); };
        record.ended = [recorder = recorder_] {
            recordRunEnds(*recorder, UpdateEnd{endingRunOutcome(), endingRunReport(), false, 0},
                          "", "", -1);
        };
    }
    startWindowRun(model_, std::move(record));
    // At once rather than queued, so the item is greyed before anything else.
    refresh();
}

void MainWindow::showAbout() {
    if (forwardCommand(*model_, WindowCommand::About) != WindowAction::ShowAbout) return;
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
    // E&xit, the close box and a stop signal alike. Qt itself ignores a
    // request while the question is open.
    const WindowAction action = forwardCommand(*model_, WindowCommand::Exit);
    if (action == WindowAction::AskExitQuestion && !confirmExitDuringRun()) {
        event->ignore();
        return;
    }
    event->accept();
    emit closed();
}

void MainWindow::refresh() {
    const WindowView view = currentView(*model_);
    view_->present(view);
    updateAction_->setEnabled(!view.runActive);
}

bool MainWindow::confirmExitDuringRun() {
    std::unique_ptr<QMessageBox> box(makeQuestionBox(
        QString::fromWCharArray(exitDuringRunQuestion), windowTitle(), QMessageBox::No));
    box->setIcon(QMessageBox::Warning);
    box->setObjectName("exitQuestion");
    return box->exec() == QMessageBox::Yes;
}

}  // namespace tavrix::qt
