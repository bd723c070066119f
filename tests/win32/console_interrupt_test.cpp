// Ctrl-C sent with GenerateConsoleCtrlEvent to a running tavrix-update.exe,
// and the end of the session asked of its hidden window,
// on the simulated hostlink.dll (beside this test), which takes its real
// time. With -v every request and reply is a line: once many of them have
// followed "Do NOT turn power OFF", the run is inside the writing of its
// 67 pages, however slow the machine.
#include <gtest/gtest.h>
#include <windows.h>

#include <functional>
#include <string>

#include "app/session/session_window_win32.h"

namespace {

// The writing starts right after this status line.
constexpr char writingAnnounced[] = "Do NOT turn power OFF";
// Traffic lines after it: the page writes, well before their end.
constexpr int trafficLinesIntoWriting = 24;

// This test takes no console event itself; the program beside it does.
BOOL WINAPI keepTestRunning(DWORD) { return TRUE; }

std::wstring besideThisProgram(const wchar_t* name) {
    wchar_t path[MAX_PATH] = {};
    std::wstring program(path, GetModuleFileNameW(nullptr, path, MAX_PATH));
    return program.substr(0, program.find_last_of(L'\\') + 1) + name;
}

// The program being run, whose windows are its own: other tests' programs
// may run beside it, with hidden windows of the same class.
DWORD runningProgram = 0;

struct WindowSearch {
    DWORD process;
    HWND found;
};

// A callback of the Windows API: its calling convention (stdcall on x86),
// which a lambda's conversion does not give.
BOOL CALLBACK takeSessionWindowOf(HWND window, LPARAM data) {
    auto* search = reinterpret_cast<WindowSearch*>(data);
    DWORD owner = 0;
    GetWindowThreadProcessId(window, &owner);
    wchar_t name[128] = {};
    GetClassNameW(window, name, 128);
    if (owner != search->process || std::wstring(name) != tavrix::consoleSessionWindowClass)
        return TRUE;
    search->found = window;
    return FALSE;
}

HWND sessionWindowOf(DWORD process) {
    WindowSearch search{process, nullptr};
    EnumWindows(takeSessionWindowOf, reinterpret_cast<LPARAM>(&search));
    return search.found;
}

struct Finished {
    DWORD status = 0;
    std::string output;  // standard output and standard error, as written
};

class ConsoleInterruptTest : public ::testing::Test {
public:
    static void SetUpTestSuite() {
        // The events go to the processes of one console: this test makes a
        // console of its own (under Wine, a program started from a shell
        // holds one that takes no events).
        FreeConsole();
        AllocConsole();
        // Ctrl-C taken, not ignored, here and in the program started.
        SetConsoleCtrlHandler(nullptr, FALSE);
        SetConsoleCtrlHandler(keepTestRunning, TRUE);
    }

    // Starts the program with -v, does whileWriting once the run is inside
    // the writing, then waits for the program to end.
    static Finished runUpdate(const std::function<void()>& whileWriting) {
        bool announced = false;
        int trafficLines = 0;
        return runProgram(L"-v -y", [&](const std::string& line) {
            if (line.find(writingAnnounced) != std::string::npos) announced = true;
            return announced && (line.rfind("> ", 0) == 0 || line.rfind("< ", 0) == 0) &&
                   ++trafficLines == trafficLinesIntoWriting;
        }, whileWriting);
    }

    // Starts the program with these arguments and does whileWriting once
    // inWriting has said yes to a line of its output.
    static Finished runProgram(const std::wstring& arguments,
                               const std::function<bool(const std::string&)>& inWriting,
                               const std::function<void()>& whileWriting) {
        Finished finished;
        SECURITY_ATTRIBUTES inherited{sizeof inherited, nullptr, TRUE};
        HANDLE readEnd = nullptr;
        HANDLE writeEnd = nullptr;
        EXPECT_TRUE(CreatePipe(&readEnd, &writeEnd, &inherited, 0));
        SetHandleInformation(readEnd, HANDLE_FLAG_INHERIT, 0);
        HANDLE nothing = CreateFileW(L"NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                     &inherited, OPEN_EXISTING, 0, nullptr);
        STARTUPINFOW startup{};
        startup.cb = sizeof startup;
        startup.dwFlags = STARTF_USESTDHANDLES;
        startup.hStdInput = nothing;
        startup.hStdOutput = writeEnd;
        startup.hStdError = writeEnd;
        std::wstring commandLine = L"\"" + besideThisProgram(L"tavrix-update.exe") + L"\" " + arguments;
        PROCESS_INFORMATION process{};
        // The same console as this test, in the same process group.
        const bool started = CreateProcessW(nullptr, commandLine.data(), nullptr, nullptr, TRUE, 0,
                                            nullptr, nullptr, &startup, &process) != 0;
        CloseHandle(writeEnd);
        CloseHandle(nothing);
        EXPECT_TRUE(started) << "cannot start tavrix-update.exe, error " << GetLastError();
        if (!started) {
            CloseHandle(readEnd);
            return finished;
        }
        runningProgram = process.dwProcessId;
        bool done = false;
        size_t lineStart = 0;
        char buffer[4096];
        DWORD got = 0;
        // In blocks: under Wine each read is a round trip to its server.
        while (ReadFile(readEnd, buffer, sizeof buffer, &got, nullptr) && got > 0) {
            finished.output.append(buffer, got);
            for (size_t end; (end = finished.output.find('\n', lineStart)) != std::string::npos;
                 lineStart = end + 1) {
                if (!done && inWriting(finished.output.substr(lineStart, end - lineStart))) {
                    done = true;
                    whileWriting();
                }
            }
        }
        CloseHandle(readEnd);
        WaitForSingleObject(process.hProcess, INFINITE);
        GetExitCodeProcess(process.hProcess, &finished.status);
        CloseHandle(process.hProcess);
        CloseHandle(process.hThread);
        return finished;
    }
};

std::function<void()> pressCtrlC(int times) {
    return [times] {
        for (int i = 0; i < times; ++i)
            EXPECT_TRUE(GenerateConsoleCtrlEvent(CTRL_C_EVENT, 0)) << "Windows error " << GetLastError();
    };
}

bool has(const Finished& finished, const char* text) {
    return finished.output.find(text) != std::string::npos;
}

TEST_F(ConsoleInterruptTest, OneCtrlCWhileWritingOnlyWarnsAndTheUpdateEndsOk) {
    const Finished finished = runUpdate(pressCtrlC(1));
    EXPECT_EQ(finished.status, 0u) << finished.output;
    EXPECT_TRUE(has(finished, "Press Ctrl-C again to stop anyway.")) << finished.output;
    EXPECT_TRUE(has(finished, "Firmware update ok")) << finished.output;
}

TEST_F(ConsoleInterruptTest, ASecondCtrlCStopsAndClosesTheDevice) {
    const Finished finished = runUpdate(pressCtrlC(2));
    EXPECT_EQ(finished.status, 130u) << finished.output;
    EXPECT_TRUE(has(finished, "Stopped by Ctrl-C; the device was closed.")) << finished.output;
    EXPECT_FALSE(has(finished, "Firmware update ok")) << finished.output;
}

// Windows asks each top-level window before logging off or shutting down.
TEST_F(ConsoleInterruptTest, TheHiddenWindowRefusesTheSessionsEndWhileWriting) {
    // Wine makes windows only on a display.
    if (GetEnvironmentVariableW(L"DISPLAY", nullptr, 0) == 0) GTEST_SKIP() << "no X display";
    LRESULT answer = TRUE;
    bool asked = false;
    const Finished finished = runUpdate([&] {
        HWND window = sessionWindowOf(runningProgram);
        ASSERT_NE(window, nullptr) << "no hidden window";
        DWORD_PTR result = TRUE;
        asked = SendMessageTimeoutW(window, WM_QUERYENDSESSION, 0, ENDSESSION_LOGOFF,
                                    SMTO_ABORTIFHUNG, 60000, &result) != 0;
        answer = static_cast<LRESULT>(result);
    });
    EXPECT_TRUE(asked);
    EXPECT_EQ(answer, FALSE);
    EXPECT_EQ(finished.status, 0u) << finished.output;
    EXPECT_TRUE(has(finished, "Firmware update ok")) << finished.output;
}

// The station's stop: the first Ctrl-C takes no new units and lets the one
// being written finish (it runs in a process group of its own, which the
// console's Ctrl-C does not reach); the second is passed on to the unit,
// whose own guard only warns at the first in the writing. (Wine does not
// deliver a console event sent to one process group, so the unit does not
// hear of it there: unit_process_test checks that on Windows.) The second
// Ctrl-C comes once the station has said it took the first: two pressed
// at once may reach it as one on a loaded machine.
Finished stopStationWhileWriting() {
    bool firstPressed = false;
    return ConsoleInterruptTest::runProgram(
        L"--station --simulate=fleet --path 1-3",
        [&firstPressed](const std::string& line) {
            if (!firstPressed && line.rfind("1-3 (2012): writing page", 0) == 0) {
                firstPressed = true;
                pressCtrlC(1)();
            }
            return firstPressed && line.find("stopping: no new units") != std::string::npos;
        },
        pressCtrlC(1));
}

TEST_F(ConsoleInterruptTest, AStationStoppedWhileAUnitIsWrittenFinishesIt) {
    const Finished finished = stopStationWhileWriting();
    EXPECT_EQ(finished.status, 0u) << finished.output;
    EXPECT_TRUE(has(finished, "stopping: no new units")) << finished.output;
    EXPECT_TRUE(has(finished, "the stop goes on to the unit being updated")) << finished.output;
    EXPECT_TRUE(has(finished, "1-3 (2012): updated, 1.0 -> 1.2")) << finished.output;
}

}  // namespace
