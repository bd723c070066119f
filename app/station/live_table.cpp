#include "app/station/live_table.h"

#include "app/host/terminal.h"
#include "app/station/station_output.h"

namespace tavrix {
namespace {

constexpr auto drawInterval = std::chrono::milliseconds(100);

std::string cursorUp(std::size_t lines) {
    return lines > 0 ? "\x1b[" + std::to_string(lines) + "A" : std::string();
}

}  // namespace

TerminalSize terminalSize() {
    TerminalSize size;
    if (const std::size_t columns = terminalColumns(stdout); columns > 0) size.columns = columns;
    if (const std::size_t lines = terminalLines(stdout); lines > 0) size.lines = lines;
    return size;
}

bool tableFits(std::size_t rowCount, const TerminalSize& size) {
    return 1 + rowCount < size.lines;
}

std::string liveTableText(LiveTable& table, const std::vector<UnitRow>& rows, bool now,
                          const TerminalSize& size) {
    const auto time = std::chrono::steady_clock::now();
    if (!table.changed || (!now && time - table.lastDraw < drawInterval)) return {};
    std::string text = cursorUp(table.drawnLines);
    // One column short: a full line would wrap on some terminals.
    const std::vector<std::string> lines =
        tableLines(rows, size.columns > 1 ? size.columns - 1 : size.columns);
    for (const std::string& line : lines) text += "\r" + line + "\x1b[K\n";
    table.drawnLines = lines.size();
    table.changed = false;
    table.lastDraw = time;
    return text;
}

void leaveLiveTable(LiveTable& table) {
    table.drawnLines = 0;
    table.changed = true;
}

std::string clearedLiveTable(LiveTable& table) {
    std::string text = cursorUp(table.drawnLines);
    if (!text.empty()) text += "\r\x1b[J";
    leaveLiveTable(table);
    return text;
}

}  // namespace tavrix
