// Windows: the console's control events take the place of signals, and
// Windows calls the handler on a thread of its own. Ctrl-C and Ctrl-Break
// are SIGINT, except in a station's unit, which takes them from its station
// (stop_guard_win32.h). Closing the console,
// logging off and shutting down are the terminal gone: Windows ends the
// process about 5 seconds after the handler was called, whatever the
// handler does, so the stop is held until the writing ends, for as long as
// Windows lets it.
#include <windows.h>

#include <csignal>

#include "app/host/stop_guard.h"
#include "app/host/stop_guard_win32.h"
#include "app/host/stop_names.h"

namespace tavrix {
namespace {

// Set whenever the flash is not being written.
HANDLE notWriting = nullptr;
// In a station's unit, the pipe its stops come on; null elsewhere.
HANDLE stationStops = nullptr;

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
            // A unit's are its station's: handled only so that the default
            // handler does not end the unit.
            if (stationStops != nullptr && known.number != terminalGoneStop) return TRUE;
            takeStop({known.number, known.name, known.number == terminalGoneStop});
            return TRUE;
        }
    return FALSE;
}

DWORD WINAPI takeStationStops(void*) {
    char number = 0;
    DWORD got = 0;
    while (ReadFile(stationStops, &number, 1, &got, nullptr) && got == 1)
        takeStop({number, stopSignalName(number), number == terminalGoneStop});
    // The station is gone, and the unit ends with it (unit_report_channel_win32.cpp).
    return 0;
}

}  // namespace

bool prepareToTakeStops() {
    notWriting = CreateEventW(nullptr, TRUE, TRUE, nullptr);
    return notWriting != nullptr;
}

void takeStopsFromStation(HANDLE pipe) { stationStops = pipe; }

bool startTakingStops() {
    if (!SetConsoleCtrlHandler(takeConsoleEvent, TRUE)) return false;
    if (stationStops == nullptr) return true;
    // The unit's process group ignores Ctrl-C; from here the handler
    // decides for every event alike (Wine calls no handler at all in a
    // process that ignores Ctrl-C, the console closing included).
    SetConsoleCtrlHandler(nullptr, FALSE);
    const HANDLE reader = CreateThread(nullptr, 0, takeStationStops, nullptr, 0, nullptr);
    if (reader == nullptr) return false;
    CloseHandle(reader);
    return true;
}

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
