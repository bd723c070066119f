#pragma once
// The station's table on a terminal, drawn over itself in place.
#include <chrono>
#include <cstddef>
#include <string>
#include <vector>

#include "app/station/unit_row.h"

namespace tavrix {

struct LiveTable {
    bool changed = true;  // the header shows before any unit comes
    std::size_t drawnLines = 0;  // lines to go back over at the next draw
    std::chrono::steady_clock::time_point lastDraw{};
};

// Draws the rows when they changed, at most ten times a second unless
// `now`; the text to write to the terminal, empty when nothing is drawn.
std::string liveTableText(LiveTable& table, const std::vector<UnitRow>& rows, bool now);

// A line printed below the table: the next draw starts after it.
void leaveLiveTable(LiveTable& table);

}  // namespace tavrix
