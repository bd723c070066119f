// Windows: each unit's process, started with CreateProcessW, reports on an
// inherited pipe that the station reads and takes its stops on another that
// the station writes; the environment names their handles and the station
// (unit_channel.h), and standard output is NUL. Units run in a process
// group of their own, so a Ctrl-C at the console reaches the station alone;
// a Ctrl-Break reaches every process of the console, and a unit leaves it
// to the station (stop_guard_win32.h).
#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <map>

#include "app/station/unit_channel.h"
#include "app/station/unit_process.h"
#include "platform/win32/windows_text.h"

namespace tavrix {
namespace {

struct RunningUnit {
    HANDLE process;
    HANDLE stops;  // the station's end of the unit's stop pipe
};

// Each running unit, by its process id.
std::map<DWORD, RunningUnit> runningUnits;

// One argument as CommandLineToArgvW and the C runtime split it again.
std::wstring quoted(const std::wstring& argument) {
    if (!argument.empty() && argument.find_first_of(L" \t\"") == std::wstring::npos)
        return argument;
    std::wstring text = L"\"";
    size_t backslashes = 0;
    for (const wchar_t c : argument) {
        if (c == L'\\') {
            ++backslashes;
            continue;
        }
        text.append(c == L'"' ? backslashes * 2 + 1 : backslashes, L'\\');
        backslashes = 0;
        text += c;
    }
    text.append(backslashes * 2, L'\\');
    return text + L"\"";
}

}  // namespace

// Windows keeps no status for a process nobody waits on: nothing to do.
void prepareToReapUnits() {}

bool startUnitProcess(const std::string& program, const std::vector<std::string>& arguments,
                      UnitProcess& process, std::string& error) {
    SECURITY_ATTRIBUTES inherited{sizeof inherited, nullptr, TRUE};
    HANDLE readEnd = nullptr;
    HANDLE writeEnd = nullptr;
    // Room for many pages: a unit drops a page line only when the station lags far behind.
    if (!CreatePipe(&readEnd, &writeEnd, &inherited, 65536)) {
        error = platform::withWindowsError("cannot make a pipe");
        return false;
    }
    SetHandleInformation(readEnd, HANDLE_FLAG_INHERIT, 0);
    HANDLE stopsRead = nullptr;
    HANDLE stopsWrite = nullptr;
    if (!CreatePipe(&stopsRead, &stopsWrite, &inherited, 0)) {
        error = platform::withWindowsError("cannot make a pipe");
        CloseHandle(readEnd);
        CloseHandle(writeEnd);
        return false;
    }
    SetHandleInformation(stopsWrite, HANDLE_FLAG_INHERIT, 0);
    // A unit that no longer reads never holds the station up.
    DWORD noWait = PIPE_NOWAIT;
    SetNamedPipeHandleState(stopsWrite, &noWait, nullptr, nullptr);
    HANDLE nothing = CreateFileW(L"NUL", GENERIC_READ | GENERIC_WRITE,
                                 FILE_SHARE_READ | FILE_SHARE_WRITE, &inherited, OPEN_EXISTING,
                                 0, nullptr);
    HANDLE errors = nullptr;
    DuplicateHandle(GetCurrentProcess(), GetStdHandle(STD_ERROR_HANDLE), GetCurrentProcess(),
                    &errors, 0, TRUE, DUPLICATE_SAME_ACCESS);
    // Units are started from the station's one thread and each unit's ends
    // are closed right after, so no other unit's pipe is inherited; for the
    // same reason the environment the unit inherits can be set here.
    SetEnvironmentVariableA(stationProcessVariable, std::to_string(GetCurrentProcessId()).c_str());
    SetEnvironmentVariableA(unitReportHandleVariable,
                            std::to_string(reinterpret_cast<uintptr_t>(writeEnd)).c_str());
    SetEnvironmentVariableA(unitStopHandleVariable,
                            std::to_string(reinterpret_cast<uintptr_t>(stopsRead)).c_str());
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = nothing;
    // What a device library prints goes nowhere; the reports have their own way.
    startup.hStdOutput = nothing;
    startup.hStdError = errors;
    std::wstring commandLine = quoted(platform::widenedFromUtf8(program));
    for (const std::string& argument : arguments)
        commandLine += L" " + quoted(platform::widenedFromUtf8(argument));
    PROCESS_INFORMATION created{};
    const bool started =
        CreateProcessW(platform::widenedFromUtf8(program).c_str(), commandLine.data(), nullptr,
                       nullptr, TRUE, CREATE_NEW_PROCESS_GROUP, nullptr, nullptr, &startup,
                       &created) != 0;
    if (!started) error = platform::withWindowsError("cannot start " + program);
    SetEnvironmentVariableA(unitReportHandleVariable, nullptr);
    SetEnvironmentVariableA(unitStopHandleVariable, nullptr);
    CloseHandle(writeEnd);
    CloseHandle(stopsRead);
    if (nothing != INVALID_HANDLE_VALUE) CloseHandle(nothing);
    if (errors != nullptr) CloseHandle(errors);
    if (!started) {
        CloseHandle(readEnd);
        CloseHandle(stopsWrite);
        return false;
    }
    CloseHandle(created.hThread);
    runningUnits[created.dwProcessId] = RunningUnit{created.hProcess, stopsWrite};
    const int output = _open_osfhandle(reinterpret_cast<intptr_t>(readEnd), _O_RDONLY | _O_BINARY);
    process = UnitProcess{static_cast<pid_t>(created.dwProcessId), output, {}};
    return true;
}

bool readUnitOutput(UnitProcess& process) {
    const HANDLE pipe = reinterpret_cast<HANDLE>(_get_osfhandle(process.output));
    for (;;) {
        DWORD available = 0;
        // Fails once the unit's process has closed its end.
        if (!PeekNamedPipe(pipe, nullptr, 0, nullptr, &available, nullptr)) break;
        if (available == 0) return true;
        char buffer[4096];
        const int got = _read(process.output, buffer,
                              available < sizeof buffer ? available : sizeof buffer);
        if (got <= 0) break;
        process.pending.append(buffer, static_cast<std::size_t>(got));
    }
    _close(process.output);
    process.output = -1;
    return false;
}

int reapUnitProcess(UnitProcess& process, std::string& how) {
    const auto found = runningUnits.find(static_cast<DWORD>(process.pid));
    process.pid = -1;
    if (found == runningUnits.end()) {
        how = "the unit's process was lost";
        return 1;
    }
    WaitForSingleObject(found->second.process, INFINITE);
    DWORD code = 1;
    GetExitCodeProcess(found->second.process, &code);
    CloseHandle(found->second.process);
    CloseHandle(found->second.stops);
    runningUnits.erase(found);
    how = howUnitExited(code);
    return static_cast<int>(code);
}

void signalUnitProcess(const UnitProcess& process, int number) {
    const auto found = runningUnits.find(static_cast<DWORD>(process.pid));
    if (found == runningUnits.end()) return;
    const char byte = static_cast<char>(number);
    DWORD written = 0;
    WriteFile(found->second.stops, &byte, 1, &written, nullptr);
}

std::string ownProgramPath(const char* argv0) {
    // Room for the longest path Windows has.
    std::wstring path(32768, L'\0');
    const DWORD length =
        GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
    if (length == 0 || length >= path.size()) return argv0;
    path.resize(length);
    return platform::utf8FromWide(path);
}

}  // namespace tavrix
