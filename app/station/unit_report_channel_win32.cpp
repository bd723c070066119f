// Windows: the unit reports on the pipe handle its station left it, named
// in the environment, and takes its stops on another (stop_guard_win32.h).
// Windows has no death signal: a thread waits on the station's process and
// ends the unit with it, as on Linux.
#include <windows.h>
// After windows.h, which it needs.
#include <tlhelp32.h>

#include <cstdlib>
#include <string>

#include "app/host/stop_guard_win32.h"
#include "app/station/unit_channel.h"
#include "app/station/unit_report_channel.h"

namespace tavrix {
namespace {

HANDLE reportPipe = INVALID_HANDLE_VALUE;
bool pipeWaitsForRoom = true;
// The status of a process killed on Linux: 128 + SIGKILL.
constexpr UINT exitStationGone = 137;

HANDLE handleNamed(const char* value) {
    return reinterpret_cast<HANDLE>(static_cast<uintptr_t>(std::strtoull(value, nullptr, 10)));
}

DWORD parentProcessId() {
    const HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    if (snapshot == INVALID_HANDLE_VALUE) return 0;
    PROCESSENTRY32W entry{};
    entry.dwSize = sizeof entry;
    DWORD parent = 0;
    for (BOOL more = Process32FirstW(snapshot, &entry); more;
         more = Process32NextW(snapshot, &entry))
        if (entry.th32ProcessID == GetCurrentProcessId()) {
            parent = entry.th32ParentProcessID;
            break;
        }
    CloseHandle(snapshot);
    return parent;
}

DWORD WINAPI endWithStation(void* station) {
    WaitForSingleObject(static_cast<HANDLE>(station), INFINITE);
    TerminateProcess(GetCurrentProcess(), exitStationGone);
    return 0;
}

}  // namespace

bool openUnitReportChannel() {
    const char* station = std::getenv(stationProcessVariable);
    const char* handle = std::getenv(unitReportHandleVariable);
    const char* stops = std::getenv(unitStopHandleVariable);
    if (!station || !handle || !stops) return false;
    const DWORD stationId = static_cast<DWORD>(std::strtoul(station, nullptr, 10));
    if (stationId == 0 || stationId != parentProcessId()) return false;
    reportPipe = handleNamed(handle);
    const HANDLE stopPipe = handleNamed(stops);
    if (GetFileType(reportPipe) != FILE_TYPE_PIPE || GetFileType(stopPipe) != FILE_TYPE_PIPE)
        return false;
    // An id may name another process once its own has ended: the station
    // must still be running once its handle is held.
    const HANDLE stationProcess = OpenProcess(SYNCHRONIZE, FALSE, stationId);
    if (stationProcess == nullptr || WaitForSingleObject(stationProcess, 0) != WAIT_TIMEOUT)
        return false;
    const HANDLE watcher = CreateThread(nullptr, 0, endWithStation, stationProcess, 0, nullptr);
    if (watcher == nullptr) return false;
    CloseHandle(watcher);
    SetHandleInformation(reportPipe, HANDLE_FLAG_INHERIT, 0);
    SetHandleInformation(stopPipe, HANDLE_FLAG_INHERIT, 0);
    takeStopsFromStation(stopPipe);
    // Where Windows lets a pipe not block, a full one says so at once.
    DWORD mode = PIPE_READMODE_BYTE | PIPE_NOWAIT;
    pipeWaitsForRoom = SetNamedPipeHandleState(reportPipe, &mode, nullptr, nullptr) == 0;
    return true;
}

void writeUnitReport(const std::string& line, bool droppable) {
    for (std::size_t written = 0; written < line.size();) {
        DWORD count = 0;
        if (!WriteFile(reportPipe, line.data() + written, static_cast<DWORD>(line.size() - written),
                       &count, nullptr))
            return;  // the station is gone: the update goes on regardless
        if (count > 0) {
            written += count;
            continue;
        }
        // A line begun is finished, or the station would read two as one.
        if (pipeWaitsForRoom || (droppable && written == 0)) return;
        Sleep(10);
    }
}

}  // namespace tavrix
