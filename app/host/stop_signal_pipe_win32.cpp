// Windows: the console's control events are the station's stops, taken
// through a pipe as the signals are on Linux. Ctrl-C and Ctrl-Break are
// SIGINT. Closing the console is the terminal gone: the handler then holds
// the station up, so that it goes on reading its units, until Windows ends
// it some 5 seconds later; each unit takes the same event for itself.
#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <csignal>

#include "app/host/stop_names.h"
#include "app/host/stop_signal_pipe.h"

namespace tavrix {
namespace {

int stopPipe[2] = {-1, -1};

void passOn(int number) {
    const char byte = static_cast<char>(number);
    _write(stopPipe[1], &byte, 1);
}

BOOL WINAPI takeStationEvent(DWORD event) {
    switch (event) {
        case CTRL_C_EVENT:
        case CTRL_BREAK_EVENT:
            passOn(SIGINT);
            return TRUE;
        case CTRL_CLOSE_EVENT:
        case CTRL_LOGOFF_EVENT:
        case CTRL_SHUTDOWN_EVENT:
            passOn(terminalGoneStop);
            Sleep(INFINITE);
            return TRUE;
        default:
            return FALSE;
    }
}

}  // namespace

bool catchStopSignals() {
    if (_pipe(stopPipe, 256, _O_BINARY | _O_NOINHERIT) != 0) return false;
    return SetConsoleCtrlHandler(takeStationEvent, TRUE) != 0;
}

int stopSignalFd() { return stopPipe[0]; }

int nextStopSignal() {
    DWORD available = 0;
    const HANDLE readEnd = reinterpret_cast<HANDLE>(_get_osfhandle(stopPipe[0]));
    if (!PeekNamedPipe(readEnd, nullptr, 0, nullptr, &available, nullptr) || available == 0)
        return 0;
    char number = 0;
    return _read(stopPipe[0], &number, 1) == 1 ? number : 0;
}

}  // namespace tavrix
