// runQtWindow as main calls it. Plain: the window comes up with the
// program's icon, E&xit ends the event loop with 0, and afterwards a run's
// question counts as not shown. With "during-run": E&xit confirmed while a
// run waits for an answer ends the process with 0, without a crash or hang.
// With "signal-during-run INT|TERM|HUP": that signal during a run asks the
// exit question; answered No, the run goes on and updates the device. With
// "signal-when-idle": SIGTERM closes the window at once, with 0.
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include <QAction>
#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>

#include "app/qt/main_window.h"
#include "app/qt/qt_front_end.h"
#include "app/run/update_run.h"
#include "device/services.h"
#include "sim/simulated_bus.h"

namespace {

enum class Mode { Plain, DuringRun, SignalDuringRun, SignalWhenIdle };
Mode mode = Mode::Plain;
int stopSignal = 0;
bool windowWasRight = false;
bool askedOnSignal = false;

tavrix::qt::MainWindow* mainWindow() {
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (auto* window = qobject_cast<tavrix::qt::MainWindow*>(widget)) return window;
    return nullptr;
}

// Calls then() on the GUI thread once ready() holds.
template <typename Ready, typename Then>
void when(Ready ready, Then then) {
    QTimer::singleShot(10, [ready, then] {
        if (ready())
            then();
        else
            when(ready, then);
    });
}

QMessageBox* visibleBox(const char* name) {
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        auto* box = qobject_cast<QMessageBox*>(widget);
        if (box && box->isVisible() && box->objectName() == name) return box;
    }
    return nullptr;
}

void exit(tavrix::qt::MainWindow& window) {
    window.findChild<QAction*>("exitAction")->trigger();
}

void driveWindow() {
    tavrix::qt::MainWindow* window = mainWindow();
    windowWasRight = window && window->isVisible() && window->windowTitle() == "Tavrix Update" &&
                     !QApplication::windowIcon().isNull();
    if (!window) return;
    if (mode == Mode::Plain) {
        exit(*window);
        return;
    }
    if (mode == Mode::SignalWhenIdle) {
        ::kill(::getpid(), SIGTERM);
        return;
    }
    window->startUpdate();
    if (mode == Mode::SignalDuringRun) {
        when([] { return visibleBox("") != nullptr; },  // the run's downgrade question
             [window] {
                 ::kill(::getpid(), stopSignal);
                 when([] { return visibleBox("exitQuestion") != nullptr; },
                      [window] {
                          askedOnSignal = true;
                          visibleBox("exitQuestion")->button(QMessageBox::No)->click();
                          // The run still waits for its own answer: Yes, so it writes.
                          when([] { return visibleBox("exitQuestion") == nullptr; },
                               [window] {
                                   if (QMessageBox* question = visibleBox(""))
                                       question->button(QMessageBox::Yes)->click();
                                   when([] { return !tavrix::isRunActive(); },
                                        [window] { exit(*window); });
                               });
                      });
             });
        return;
    }
    when([] { return visibleBox("") != nullptr; },  // the run's downgrade question
         [window] {
             when([] { return visibleBox("exitQuestion") != nullptr; },
                  [] { visibleBox("exitQuestion")->button(QMessageBox::Yes)->click(); });
             exit(*window);
         });
}

// Runs as soon as runQtWindow has made the application.
void driveWindowOnceShown() { QTimer::singleShot(0, driveWindow); }

}  // namespace

Q_COREAPP_STARTUP_FUNCTION(driveWindowOnceShown)

int main(int argc, char** argv) {
    const std::string modeName = argc > 1 ? argv[1] : "";
    if (modeName == "during-run") mode = Mode::DuringRun;
    if (modeName == "signal-when-idle") mode = Mode::SignalWhenIdle;
    if (modeName == "signal-during-run" && argc > 2) {
        mode = Mode::SignalDuringRun;
        const std::string name = argv[2];
        stopSignal = name == "INT" ? SIGINT : name == "HUP" ? SIGHUP : SIGTERM;
    }
    tavrix::resetServices();
    if (mode == Mode::DuringRun || mode == Mode::SignalDuringRun) {
        tavrix::sim::BusConfig config;
        tavrix::sim::scenarioConfig("newer-firmware", config);
        tavrix::sim::resetBus(config);
        tavrix::services().library = tavrix::sim::simulatedLibrary();
        tavrix::services().clock = tavrix::sim::simulatedClock();
    }
    const int exitCode = tavrix::runQtWindow(argc, argv);
    // Reached during a run only when it ended between the confirmation and
    // the check for an active run.
    const tavrix::Answer afterwards = tavrix::askQuestion("Error", " ");
    std::printf("exit code %d, window %s, question afterwards %s\n", exitCode,
                windowWasRight ? "as expected" : "WRONG",
                afterwards == tavrix::Answer::NotShown ? "not shown" : "SHOWN");
    bool right = exitCode == 0 && windowWasRight && afterwards == tavrix::Answer::NotShown;
    if (mode == Mode::SignalDuringRun) {
        const bool updated = tavrix::lastRunOutcome() == tavrix::RunOutcome::Updated;
        std::printf("exit question on the signal %s, run %s\n", askedOnSignal ? "asked" : "NOT ASKED",
                    updated ? "updated the device" : "DID NOT UPDATE");
        right = right && askedOnSignal && updated;
    }
    return right ? 0 : 1;
}
