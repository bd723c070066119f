// The window's memory of the status lines it draws again on every repaint.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "app/status_lines.h"
#include "app/win32/status_line_memory.h"

namespace tavrix::win32 {
namespace {

using Lines = std::vector<std::pair<int, std::wstring>>;

Lines remembered(StatusLineMemory& memory) {
    Lines lines;
    for (const RememberedLine& line : rememberedLines(memory)) lines.emplace_back(line.y, line.text);
    return lines;
}

void paint(StatusLineMemory& memory, const StatusLine& line) {
    rememberLine(memory, line.y, line.text, line.count);
}

TEST(StatusLineMemory, KeepsTheOutcomeOfARunWithItsTrailingSpaces) {
    StatusLineMemory memory;
    for (const StatusLine& line : {updatingLine, doNotTurnOffLine, updateOkLine, powerCycleLine})
        paint(memory, line);
    EXPECT_EQ(remembered(memory),
              (Lines{{statusLine1Y, L"Firmware update ok           "},
                     {statusLine2Y, L"Power cycle your unit                       "}}));
}

TEST(StatusLineMemory, ALineElsewhereForgetsTheOlderOfTwo) {
    StatusLineMemory memory;
    rememberLine(memory, 10, L"one", 3);
    rememberLine(memory, 40, L"two", 3);
    rememberLine(memory, 70, L"three", 5);
    EXPECT_EQ(remembered(memory), (Lines{{40, L"two"}, {70, L"three"}}));
}

TEST(StatusLineMemory, TakesExactlyTheCountedCharacters) {
    StatusLineMemory memory;
    rememberLine(memory, 10, L"Firmware update ok and more", 18);
    rememberLine(memory, 40, L"ignored", 0);
    EXPECT_EQ(remembered(memory), (Lines{{10, L"Firmware update ok"}, {40, L""}}));
}

}  // namespace
}  // namespace tavrix::win32
