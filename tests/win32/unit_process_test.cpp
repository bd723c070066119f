// A station's unit on Windows: tavrix-update.exe (beside this test, on its
// built-in simulated device) started with CreateProcessW, its reports read
// through the inherited pipe, its end reaped; a stop passed on by the
// station reaches the unit, whose guard only warns at the first while it
// writes and stops at the second. The console's Ctrl-Break, which Windows
// sends to every process of the console, is left to the station.
#include <gtest/gtest.h>
#include <windows.h>

#include <string>
#include <vector>

#include "app/station/activity_wait.h"
#include "app/station/unit_process.h"

namespace tavrix {
namespace {

std::string besideThisProgram(const char* name) {
    char path[MAX_PATH] = {};
    std::string program(path, GetModuleFileNameA(nullptr, path, MAX_PATH));
    return program.substr(0, program.find_last_of('\\') + 1) + name;
}

bool has(const std::vector<std::string>& lines, const char* text) {
    for (const std::string& line : lines)
        if (line.find(text) != std::string::npos) return true;
    return false;
}

class UnitProcessTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        // Console events need a console that takes them (see
        // console_interrupt_test.cpp).
        FreeConsole();
        AllocConsole();
    }

    void SetUp() override {
        std::string error;
        ASSERT_TRUE(startUnitProcess(besideThisProgram("tavrix-update.exe"),
                                     {"--simulate", "--station-unit"}, unit, error))
            << error;
    }

    // Reads the unit's reports until one holds text (or the unit ends);
    // false when it ended first.
    bool readUntil(const char* text) {
        for (;;) {
            const size_t before = lines.size();
            const bool open = readUnitLines(unit, lines);
            for (size_t i = before; i < lines.size(); ++i)
                if (lines[i].find(text) != std::string::npos) return true;
            if (!open) return false;
            waitForReadable({unit.output}, 100);
        }
    }

    UnitProcess unit;
    std::vector<std::string> lines;
};

TEST_F(UnitProcessTest, ReportsAreReadUntilTheUnitEndsAndItsStatusIsReaped) {
    EXPECT_FALSE(readUntil("no such report"));
    EXPECT_TRUE(has(lines, R"("state":"writing")"));
    EXPECT_TRUE(has(lines, R"("state":"done")"));
    std::string how = "unset";
    EXPECT_EQ(reapUnitProcess(unit, how), 0);
    EXPECT_EQ(how, "");
}

TEST_F(UnitProcessTest, AStopPassedOnOnlyWarnsInTheWritingAndASecondStopsTheUnit) {
    ASSERT_TRUE(readUntil(R"("state":"writing")"));
    signalUnitProcess(unit, 2);
    ASSERT_TRUE(readUntil("SIGINT came while writing")) << "the stop did not reach the unit";
    signalUnitProcess(unit, 2);
    readUntil("no such report");
    EXPECT_FALSE(has(lines, R"("state":"done")"));
    std::string how;
    EXPECT_EQ(reapUnitProcess(unit, how), 130);
    EXPECT_EQ(how, "the unit's process ended with status 130");
}

// Runs event's handlers in the unit as Windows does when the console has an
// event for it: on a thread that starts in the unit at CtrlRoutine (which
// sits at the same address in every process, as system libraries do).
// Under Wine, GenerateConsoleCtrlEvent sends no Ctrl-Break at all.
bool deliverConsoleEvent(const UnitProcess& unit, DWORD event) {
    const auto routine = reinterpret_cast<LPTHREAD_START_ROUTINE>(reinterpret_cast<void*>(
        GetProcAddress(GetModuleHandleW(L"kernelbase.dll"), "CtrlRoutine")));
    HANDLE process = OpenProcess(PROCESS_ALL_ACCESS, FALSE, static_cast<DWORD>(unit.pid));
    if (routine == nullptr || process == nullptr) return false;
    HANDLE thread = CreateRemoteThread(process, nullptr, 0, routine,
                                       reinterpret_cast<void*>(static_cast<DWORD_PTR>(event)), 0,
                                       nullptr);
    CloseHandle(process);
    if (thread == nullptr) return false;
    // Until the handlers are through, or the unit has ended.
    WaitForSingleObject(thread, INFINITE);
    CloseHandle(thread);
    return true;
}

TEST_F(UnitProcessTest, TheConsolesCtrlBreakIsLeftToTheStationAndItsClosingIsTheUnitsOwn) {
    ASSERT_TRUE(readUntil(R"("state":"writing")"));
    // Taken here, two would be two stops: the writing cut short (130).
    ASSERT_TRUE(deliverConsoleEvent(unit, CTRL_BREAK_EVENT)) << "Windows error " << GetLastError();
    ASSERT_TRUE(deliverConsoleEvent(unit, CTRL_BREAK_EVENT));
    // The console closing ends the unit as SIGHUP (129), once its writing
    // is over (a unit already stopped takes no more events).
    deliverConsoleEvent(unit, CTRL_CLOSE_EVENT);
    readUntil("no such report");
    EXPECT_FALSE(has(lines, "SIGINT came while writing")) << "the unit took a Ctrl-Break";
    std::string how;
    EXPECT_EQ(reapUnitProcess(unit, how), 129) << how;
}

}  // namespace
}  // namespace tavrix
