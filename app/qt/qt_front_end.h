#pragma once
// The Linux window, for main: the device choice is already installed.

#include "app/record/run_recorder.h"

namespace tavrix {

// Creates the application and the window, installs the window's user
// interface into services(), and runs until the window is closed. Returns
// the event loop's exit code. When the user confirmed leaving while a run
// was active, the process ends here with that code, and the run with it.
int runQtWindow(int& argc, char** argv);
// What the command line says about the record of the window's runs.
void chooseQtWindowRecord(const RecordChoice& choice);

}  // namespace tavrix
