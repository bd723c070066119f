#pragma once
// The last two status lines a run painted, kept so that the window can draw
// them again whenever it repaints (after a resize, an overlap or a restore)
// instead of losing the outcome of an update. The run's thread writes, the
// window's thread reads.
#include <mutex>
#include <string>
#include <vector>

namespace tavrix::win32 {

struct RememberedLine {
    int y = 0;
    std::wstring text;  // exactly the characters painted, trailing spaces included
};

struct StatusLineMemory {
    std::mutex mutex;
    std::vector<RememberedLine> lines;  // at most two, oldest first
};

// A line painted at the y of a remembered one replaces it; otherwise the
// older of two remembered lines is forgotten.
void rememberLine(StatusLineMemory& memory, int y, const wchar_t* text, int count);
// Oldest first, the order in which they are drawn again.
std::vector<RememberedLine> rememberedLines(StatusLineMemory& memory);

}  // namespace tavrix::win32
