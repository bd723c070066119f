#include "app/station/live_table.h"

#include "app/host/terminal.h"
#include "app/station/station_output.h"

namespace tavrix {
namespace {

constexpr auto drawInterval = std::chrono::milliseconds(100);

// The state's words in the state's colour, where the terminal has colour.
std::string colouredLine(const TableControls& controls, const std::string& line,
                         std::size_t stateColumn, const UnitRow& row) {
    const std::string& colour = stateColour(controls, row);
    if (colour.empty() || stateColumn >= line.size()) return line;
    return line.substr(0, stateColumn) + colour + line.substr(stateColumn) + controls.plainColour;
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

namespace {

// One column short: a full line would wrap on some terminals.
std::size_t tableWidth(const TerminalSize& size) {
    return size.columns > 1 ? size.columns - 1 : size.columns;
}

}  // namespace

bool liveTableFits(const std::vector<UnitRow>& rows, const TerminalSize& size) {
    return tableFits(tableLines(rows, tableWidth(size)).size() - 1, size);
}

std::string liveTableText(LiveTable& table, const std::vector<UnitRow>& rows, bool now,
                          const TerminalSize& size) {
    const auto time = std::chrono::steady_clock::now();
    if (!table.changed || (!now && time - table.lastDraw < drawInterval)) return {};
    std::string text = table.controls.cursorUp(table.drawnLines);
    std::size_t stateColumn = 0;
    std::vector<std::size_t> lineRows;
    const std::vector<std::string> lines =
        tableLines(rows, tableWidth(size), &stateColumn, &lineRows);
    for (std::size_t index = 0; index < lines.size(); ++index) {
        const std::string line =
            index == 0 ? lines[0]
                       : colouredLine(table.controls, lines[index], stateColumn,
                                      rows[lineRows[index]]);
        text += "\r" + line + table.controls.clearLineEnd + "\n";
    }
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
    std::string text = table.controls.cursorUp(table.drawnLines);
    if (!text.empty()) text += "\r" + table.controls.clearScreenEnd;
    leaveLiveTable(table);
    return text;
}

}  // namespace tavrix
