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

// Each console event the guard takes, with the stop it stands for and its
// name in the outcome line.
struct EventStop {
    DWORD event;
    int number;
    const char* name;
};
constexpr EventStop eventStops[] = {
    {CTRL_C_EVENT, SIGINT, "Ctrl-C"},
    {CTRL_BREAK_EVENT, SIGINT, "Ctrl-Break"},
    {CTRL_CLOSE_EVENT, terminalGoneStop, "the console closing"},
    {CTRL_LOGOFF_EVENT, terminalGoneStop, "logging off"},
    {CTRL_SHUTDOWN_EVENT, terminalGoneStop, "the shutdown"},
};

BOOL WINAPI takeConsoleEvent(DWORD event) {
    for (const EventStop& known : eventStops)
        if (known.event == event) {
            takeStop({known.number, known.name, known.number == terminalGoneStop});
            return TRUE;
        }
    return FALSE;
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
