// A station's unit on Windows: tavrix-update.exe (beside this test, on its
// built-in simulated device) started with CreateProcessW, its reports read
// through the inherited pipe, its end reaped; a stop passed on as
// Ctrl-Break reaches the unit, whose guard only warns at the first while
// it writes and stops at the second (on Windows; Wine cannot show it).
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

bool underWine() {
    return GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "wine_get_version") != nullptr;
}

TEST_F(UnitProcessTest, AStopPassedOnOnlyWarnsInTheWritingAndASecondStopsTheUnit) {
    // Wine 8 does not deliver a Ctrl-Break sent to one process group.
    if (underWine()) GTEST_SKIP() << "Wine does not deliver a console event to one process group";
    ASSERT_TRUE(readUntil(R"("state":"writing")"));
    signalUnitProcess(unit, 2);
    ASSERT_TRUE(readUntil("Press Ctrl-C again to stop anyway.")) << "the stop did not reach the unit";
    signalUnitProcess(unit, 2);
    readUntil("no such report");
    EXPECT_FALSE(has(lines, R"("state":"done")"));
    std::string how;
    EXPECT_EQ(reapUnitProcess(unit, how), 130);
    EXPECT_EQ(how, "the unit's process ended with status 130");
}

}  // namespace
}  // namespace tavrix
