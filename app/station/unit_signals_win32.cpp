// Windows: a unit's stops are console events. The station passes a stop on
// as Ctrl-Break to the unit's process group (Ctrl-C is off in a group of its
// own), and that is SIGINT here. Closing the console, logging off and
// shutting down are SIGHUP: they never stop the writing, for as long as
// Windows lets the unit live (about 5 seconds after a close).
#include <windows.h>

#include <atomic>
#include <csignal>

#include "app/console/device_gate.h"
#include "app/station/unit_signals.h"
#include "device/services.h"

namespace tavrix {
namespace {

// The terminal gone: Linux calls it SIGHUP, which Windows has not; the
// station numbers it the same (stop_signals_win32.cpp).
constexpr int consoleGoneStop = 1;

std::atomic<bool> flashWriting{false};
std::atomic<bool> waited{false};
std::atomic<bool> noted{false};
// Set whenever the flash is not being written.
HANDLE notWriting = nullptr;
UnitSignalHooks unitHooks;

[[noreturn]] void stopBy(int number, bool inWriting) {
    closeDeviceForGood();
    if (unitHooks.stopping) unitHooks.stopping(number, inWriting);
    // The status a station on Linux sees of a unit ended by that signal.
    ExitProcess(static_cast<UINT>(128 + number));
}

void noteOnce(int number) {
    if (!noted.exchange(true) && unitHooks.note)
        unitHooks.note(stopSignalName(number) +
                       " came while writing: the writing goes on, as stopping would leave the "
                       "unit in its bootloader");
}

BOOL WINAPI takeUnitEvent(DWORD event) {
    switch (event) {
        case CTRL_C_EVENT:
        case CTRL_BREAK_EVENT:
            if (flashWriting.load() && !waited.exchange(true)) {
                noteOnce(SIGINT);
                return TRUE;
            }
            stopBy(SIGINT, flashWriting.load());
        case CTRL_CLOSE_EVENT:
        case CTRL_LOGOFF_EVENT:
        case CTRL_SHUTDOWN_EVENT:
            if (flashWriting.load()) {
                noteOnce(consoleGoneStop);
                WaitForSingleObject(notWriting, INFINITE);
            }
            stopBy(consoleGoneStop, false);
        default:
            return FALSE;
    }
}

}  // namespace

std::string stopSignalName(int number) {
    switch (number) {
        case SIGINT:
            return "SIGINT";
        case SIGTERM:
            return "SIGTERM";
        case consoleGoneStop:
            return "SIGHUP";
        default:
            return "signal " + std::to_string(number);
    }
}

bool guardUnitAgainstSignals(UnitSignalHooks hooks) {
    unitHooks = std::move(hooks);
    notWriting = CreateEventW(nullptr, TRUE, TRUE, nullptr);
    if (notWriting == nullptr) return false;
    installDeviceGate();
    services().userInterface.showWriting = [](bool writing) {
        flashWriting.store(writing);
        if (writing)
            ResetEvent(notWriting);
        else
            SetEvent(notWriting);
    };
    return SetConsoleCtrlHandler(takeUnitEvent, TRUE) != 0;
}

}  // namespace tavrix
