// Windows: the console's control events take the place of signals. Windows
// calls the handler on a thread of its own, so it may print and lock.
// Ctrl-C and Ctrl-Break are SIGINT: while the flash is being written the
// first one only warns. Closing the console window is SIGHUP: it never stops
// the writing, but Windows ends the program about 5 seconds after the
// handler was called, whatever the handler does. Logging off and shutting
// down never reach this handler in a program that loads user32.dll, as
// this one does: its hidden window refuses the end of the session instead
// (app/session/inhibit_while_writing_win32.cpp).
#include <windows.h>

#include <atomic>
#include <cstdio>
#include <string>

#include "app/console/console_host.h"
#include "app/console/console_output_win32.h"
#include "app/console/console_signals.h"
#include "app/console/device_gate.h"
#include "device/services.h"

namespace tavrix {
namespace {

// The statuses of the same stops on Linux: 128 + SIGINT, 128 + SIGHUP.
constexpr UINT exitInterrupted = 130;
constexpr UINT exitConsoleGone = 129;

std::atomic<bool> flashWriting{false};
std::atomic<bool> warned{false};
// Set whenever the flash is not being written.
HANDLE notWriting = nullptr;

const char* eventName(DWORD event) {
    switch (event) {
        case CTRL_C_EVENT:
            return "Ctrl-C";
        case CTRL_BREAK_EVENT:
            return "Ctrl-Break";
        case CTRL_CLOSE_EVENT:
            return "the console closing";
        case CTRL_LOGOFF_EVENT:
            return "logging off";
        case CTRL_SHUTDOWN_EVENT:
            return "the shutdown";
        default:
            return "a console event";
    }
}

[[noreturn]] void stopBy(DWORD event, UINT status) {
    const unsigned closed = closeDeviceForGood();
    const int lastWord = lastWordOnStop(eventName(event), closed > 0);
    // Not fflush(nullptr): the run may sit in a read of standard input,
    // holding that stream's lock.
    std::fflush(stdout);
    std::fflush(stderr);
    restoreConsoleCodePage();
    // The outcome line was out before the stop: it stands.
    ExitProcess(lastWord >= 0 ? static_cast<UINT>(lastWord) : status);
}

BOOL WINAPI takeConsoleEvent(DWORD event) {
    switch (event) {
        case CTRL_C_EVENT:
        case CTRL_BREAK_EVENT:
            if (flashWriting.load() && !warned.exchange(true)) {
                showSignalWarning(
                    "Stopping now would leave the device in its bootloader until the next "
                    "update, so the update goes on. Press Ctrl-C again to stop anyway.");
                return TRUE;
            }
            stopBy(event, exitInterrupted);
        case CTRL_CLOSE_EVENT:
        case CTRL_LOGOFF_EVENT:
        case CTRL_SHUTDOWN_EVENT:
            if (flashWriting.load()) {
                showSignalWarning(
                    "The console is closing while the flash is being written: the update goes "
                    "on for as long as Windows lets it.");
                WaitForSingleObject(notWriting, INFINITE);
            }
            stopBy(event, exitConsoleGone);
        default:
            return FALSE;
    }
}

}  // namespace

void ignoreBrokenPipes() {
    // A write to a closed pipe fails here without any signal; what is left
    // is the console's output.
    prepareConsoleOutput();
}

bool guardConsoleRunAgainstSignals() {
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
    return SetConsoleCtrlHandler(takeConsoleEvent, TRUE) != 0;
}

}  // namespace tavrix
