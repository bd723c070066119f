// Windows: the console's control events take the place of signals, and
// Windows calls the handler on a thread of its own. Ctrl-C and Ctrl-Break
// are SIGINT (a station passes a stop on to its units as Ctrl-Break, as
// Ctrl-C is off in a process group of its own). Closing the console,
// logging off and shutting down are the terminal gone: Windows ends the
// process about 5 seconds after the handler was called, whatever the
// handler does, so the stop is held until the writing ends, for as long as
// Windows lets it.
#include <windows.h>

#include <csignal>

#include "app/console/stop_guard_platform.h"
#include "app/console/stop_names.h"

namespace tavrix {
namespace {

// Set whenever the flash is not being written.
HANDLE notWriting = nullptr;

BOOL WINAPI takeConsoleEvent(DWORD event) {
    switch (event) {
        case CTRL_C_EVENT:
            takeStop({SIGINT, "Ctrl-C", false});
            return TRUE;
        case CTRL_BREAK_EVENT:
            takeStop({SIGINT, "Ctrl-Break", false});
            return TRUE;
        case CTRL_CLOSE_EVENT:
            takeStop({terminalGoneStop, "the console closing", true});
            return TRUE;
        case CTRL_LOGOFF_EVENT:
            takeStop({terminalGoneStop, "logging off", true});
            return TRUE;
        case CTRL_SHUTDOWN_EVENT:
            takeStop({terminalGoneStop, "the shutdown", true});
            return TRUE;
        default:
            return FALSE;
    }
}

}  // namespace

bool prepareToTakeStops() {
    notWriting = CreateEventW(nullptr, TRUE, TRUE, nullptr);
    return notWriting != nullptr;
}

bool startTakingStops() { return SetConsoleCtrlHandler(takeConsoleEvent, TRUE) != 0; }

void writingChanged(bool writing) {
    if (writing)
        ResetEvent(notWriting);
    else
        SetEvent(notWriting);
}

bool holdUntilTheWritingEnds() {
    WaitForSingleObject(notWriting, INFINITE);
    return true;
}

void endProcessWithStatus(int status) { ExitProcess(static_cast<UINT>(status)); }

void endProcessByStop(int number) { ExitProcess(static_cast<UINT>(128 + number)); }

}  // namespace tavrix
