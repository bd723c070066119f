#include "app/qt/qt_front_end.h"
#include "app/host/program_messages.h"

#include <cstdio>
#include <cstdlib>

#include <QApplication>

#include "app/qt/application_icon.h"
#include "app/qt/main_window.h"
#include "app/qt/stop_signals.h"
#include "app/run/update_run.h"
#include "device/services.h"

namespace tavrix {

namespace {

RecordChoice& recordChoice = *new RecordChoice;
// Its keeper's thread may outlive the window.
RunRecorder& recorder = *new RunRecorder;

}  // namespace

void chooseQtWindowRecord(const RecordChoice& choice) { recordChoice = choice; }

int runQtWindow(int& argc, char** argv) {
    // Before any run: an update whose end was never known is said once.
    std::string notice;
    openRunRecorder(recorder, recordChoice, "window", notice);
    if (!notice.empty()) sayMessage(stderr, notice);
    QApplication application(argc, argv);
    QGuiApplication::setDesktopFileName("tavrix-update");
    QApplication::setWindowIcon(qt::applicationIcon());
    // A run's warning box left open must not keep the program alive once
    // the main window is gone.
    QApplication::setQuitOnLastWindowClosed(false);

    qt::MainWindow window;
    window.keepRecordIn(recorder);
    services().userInterface = window.runUserInterface();
    QObject::connect(&window, &qt::MainWindow::closed, &application, &QCoreApplication::quit,
                     Qt::QueuedConnection);
    if (!closeOnStopSignals(window))
        sayMessage(stderr, "Ctrl-C and SIGTERM end the window without asking");
    window.show();
    const int exitCode = QApplication::exec();

    window.detachRunUserInterface();
    // The last run's row gets its chance to be written before the end.
    if (recorder.keeper) stopRecordKeeper(*recorder.keeper, recordDeadlineMs);
    if (isRunActive()) {
        // Leaving was confirmed during a run: it ends with the process, as
        // static destructors must not run under its feet.
        std::fflush(nullptr);
        std::_Exit(exitCode);
    }
    return exitCode;
}

}  // namespace tavrix
