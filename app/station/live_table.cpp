#include "app/station/live_table.h"

#include "app/console/terminal.h"
#include "app/station/station_output.h"

namespace tavrix {
namespace {

constexpr auto drawInterval = std::chrono::milliseconds(100);
constexpr std::size_t widthWithoutTerminal = 80;

std::size_t terminalWidth() {
    const std::size_t columns = terminalColumns(stdout);
    return columns > 0 ? columns : widthWithoutTerminal;
}

}  // namespace

std::string liveTableText(LiveTable& table, const std::vector<UnitRow>& rows, bool now) {
    const auto time = std::chrono::steady_clock::now();
    if (!table.changed || (!now && time - table.lastDraw < drawInterval)) return {};
    std::string text;
    if (table.drawnLines > 0) text += "\x1b[" + std::to_string(table.drawnLines) + "A";
    // One column short: a full line would wrap on some terminals.
    const std::vector<std::string> lines = tableLines(rows, terminalWidth() - 1);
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

}  // namespace tavrix
