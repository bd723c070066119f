#pragma once
// The station's table on a terminal, drawn over itself in place.
#include <chrono>
#include <cstddef>
#include <string>
#include <vector>

#include "app/station/table_controls.h"
#include "app/station/unit_row.h"

namespace tavrix {

struct LiveTable {
    TableControls controls;  // the terminal's: set by the station at start
    bool changed = true;  // the header shows before any unit comes
    std::size_t drawnLines = 0;  // lines to go back over at the next draw
    std::chrono::steady_clock::time_point lastDraw{};
};

struct TerminalSize {
    std::size_t columns = 80;
    std::size_t lines = 24;
};

// Standard output's size; 80 by 24 when it tells none.
TerminalSize terminalSize();

// Whether a table of `rowCount` rows can be drawn over itself: the cursor
// cannot go back over lines scrolled off the top, so the header and every
// row must fit, with the line the cursor waits on below them.
bool tableFits(std::size_t rowCount, const TerminalSize& size);
// The same for the lines these rows take: a reason too long for its row
// takes lines of its own.
bool liveTableFits(const std::vector<UnitRow>& rows, const TerminalSize& size);

// Draws the rows when they changed, at most ten times a second unless
// `now`; the text to write to the terminal, empty when nothing is drawn.
// Only for a table that fits (liveTableFits).
std::string liveTableText(LiveTable& table, const std::vector<UnitRow>& rows, bool now,
                          const TerminalSize& size);

// A line printed below the table: the next draw starts after it.
void leaveLiveTable(LiveTable& table);

// Takes the last drawn table off the screen, so that what follows (the
// summary) stands in its place rather than repeating it.
std::string clearedLiveTable(LiveTable& table);

}  // namespace tavrix
