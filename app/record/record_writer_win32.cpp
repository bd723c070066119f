#include <windows.h>

#include <cstdio>

#include "app/record/record_writer.h"
#include "platform/win32/windows_text.h"

namespace tavrix {
namespace {

// What NtQuerySystemInformation gives for SystemTimeOfDayInformation; its
// boot time is the one Windows keeps, the same for every process of a boot.
struct TimeOfDayInformation {
    LARGE_INTEGER bootTime;
    LARGE_INTEGER currentTime;
    LARGE_INTEGER timeZoneBias;
    ULONG timeZoneId;
    ULONG reserved;
    ULONGLONG bootTimeBias;
    ULONGLONG sleepTimeBias;
};
using QuerySystemInformation = LONG(WINAPI*)(ULONG, PVOID, ULONG, PULONG);
constexpr ULONG systemTimeOfDayInformation = 3;

// Taken from ntdll, which every process has loaded, by name: no import of
// an undocumented function in the program's table.
std::string bootId() {
    const HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
    if (!ntdll) return {};
    const auto query = reinterpret_cast<QuerySystemInformation>(
        reinterpret_cast<void*>(GetProcAddress(ntdll, "NtQuerySystemInformation")));
    TimeOfDayInformation information{};
    if (!query || query(systemTimeOfDayInformation, &information, sizeof information, nullptr) < 0)
        return {};
    return "windows-boot-" + std::to_string(information.bootTime.QuadPart);
}

// The process's creation time in 100 ns since 1601; 0 when it cannot be read.
int64_t creationTime(HANDLE process) {
    FILETIME created{}, exited{}, kernel{}, user{};
    if (!GetProcessTimes(process, &created, &exited, &kernel, &user)) return 0;
    return static_cast<int64_t>((static_cast<uint64_t>(created.dwHighDateTime) << 32) |
                                created.dwLowDateTime);
}

}  // namespace

RecordWriter thisRecordWriter() {
    return {bootId(), static_cast<int64_t>(GetCurrentProcessId()),
            creationTime(GetCurrentProcess())};
}

std::string thisHostName() {
    wchar_t name[MAX_COMPUTERNAME_LENGTH + 64];
    DWORD length = MAX_COMPUTERNAME_LENGTH + 64;
    if (!GetComputerNameExW(ComputerNameDnsHostname, name, &length)) return {};
    return platform::utf8FromWide(std::wstring(name, length));
}

// The pid and the creation time, to 100 ns, name one process: a pid used
// again is another creation time.
bool recordWriterAlive(const RecordWriter& writer) {
    if (writer.boot.empty() || writer.boot != bootId() || writer.pid <= 0 || writer.started == 0)
        return false;
    HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION | SYNCHRONIZE, FALSE,
                                 static_cast<DWORD>(writer.pid));
    if (!process) {
        // Another user's or a protected process holds that pid: it cannot be
        // told apart, and a live writer must never be marked interrupted.
        return GetLastError() == ERROR_ACCESS_DENIED;
    }
    const bool alive =
        creationTime(process) == writer.started && WaitForSingleObject(process, 0) == WAIT_TIMEOUT;
    CloseHandle(process);
    return alive;
}

}  // namespace tavrix
