// runQtWindow as main calls it. Plain: the window comes up with the
// program's icon, E&xit ends the event loop with 0, and afterwards a run's
// question counts as not shown. With "during-run": E&xit confirmed while a
// run waits for an answer ends the process with 0, without a crash or hang.
#include <cstdio>
#include <cstring>

#include <QAction>
#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>

#include "app/qt/main_window.h"
#include "app/qt/qt_front_end.h"
#include "device/services.h"
#include "sim/simulated_bus.h"

namespace {

bool duringRun = false;
bool windowWasRight = false;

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
    if (!duringRun) {
        exit(*window);
        return;
    }
    window->startUpdate();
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
    duringRun = argc > 1 && std::strcmp(argv[1], "during-run") == 0;
    tavrix::resetServices();
    if (duringRun) {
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
    return exitCode == 0 && windowWasRight && afterwards == tavrix::Answer::NotShown ? 0 : 1;
}
