#include "app/win32/status_line_memory.h"

#include <algorithm>

namespace tavrix::win32 {

void rememberLine(StatusLineMemory& memory, int y, const wchar_t* text, int count) {
    RememberedLine line{y, std::wstring(text, static_cast<std::size_t>(std::max(count, 0)))};
    std::lock_guard<std::mutex> guard(memory.mutex);
    auto& lines = memory.lines;
    auto same = std::find_if(lines.begin(), lines.end(),
                             [y](const RememberedLine& kept) { return kept.y == y; });
    if (same != lines.end()) {
        lines.erase(same);
    } else if (lines.size() == 2) {
        lines.erase(lines.begin());
    }
    lines.push_back(std::move(line));
}

std::vector<RememberedLine> rememberedLines(StatusLineMemory& memory) {
    std::lock_guard<std::mutex> guard(memory.mutex);
    return memory.lines;
}

}  // namespace tavrix::win32
