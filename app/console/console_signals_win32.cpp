// Windows: the console's control events take the place of signals
// (stop_guard_win32.cpp). Logging off and shutting down never reach the
// handler in a program that loads user32.dll, as this one does: its hidden
// window refuses the end of the session instead
// (app/session/inhibit_while_writing_win32.cpp).
#include "app/console/console_output_win32.h"
#include "app/console/console_signals.h"

namespace tavrix {

void ignoreBrokenPipes() {
    // A write to a closed pipe fails here without any signal; what is left
    // is the console's output.
    prepareConsoleOutput();
}

const char* terminalGoneInWritingWarning() {
    return "The console is closing while the flash is being written: the update goes on for "
           "as long as Windows lets it.";
}

void leaveConsoleForStop() { restoreConsoleCodePage(); }

}  // namespace tavrix
