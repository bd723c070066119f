#pragma once
// How a station shows its units: a live table on a terminal, one plain
// line per change otherwise, or JSON Lines (one object per change) for a
// production line's logs; and the summary at the end of --all.
#include <cstdint>
#include <string>
#include <vector>

#include "app/station/unit_row.h"

namespace tavrix {

// "2026-12-14T21:50:03.120Z": now, in UTC.
std::string utcTimestamp();

// What the row's state means, in words: "writing page 3 of 67".
std::string stateText(const UnitRow& row);

// One change as a plain line: "1-2 (SERIAL): writing page 3 of 67".
std::string changeLine(const UnitRow& row);
// One change as a JSON object on one line (the fields in the man page).
std::string changeJson(const UnitRow& row, const std::string& time);

// Columns a text takes on a terminal: one per UTF-8 code point.
std::size_t displayWidth(const std::string& text);
// The text within `width` columns: whole when it fits, else cut (at a word
// boundary when one is near) and ended with "…".
std::string fittedText(const std::string& text, std::size_t width);

// The whole table, a header and one line per row, each line at most
// `width` columns. STATE keeps its room first; the other columns come
// whole in the order PORT, VERSION, SERIAL while they fit, and are left
// out when they do not; no two columns touch.
// A failed row whose reason does not fit keeps "not updated" and its next
// step, and its reason goes whole on the lines below it.
// stateColumn, when asked: where STATE begins in each line (every column
// before it is plain ASCII); lineRows: the row each line shows (npos for
// the header).
std::vector<std::string> tableLines(const std::vector<UnitRow>& rows, std::size_t width,
                                    std::size_t* stateColumn = nullptr,
                                    std::vector<std::size_t>* lineRows = nullptr);

// The header of the station's page.
struct PageStatus {
    std::string stationName;
    std::string imageName;
    std::string imageVersion;
    std::string imageSha256;  // hex; empty: unknown
    unsigned updated = 0;     // units' ends since the start
    unsigned notUpdated = 0;
    unsigned beingWritten = 0;  // units taken and not ended
    bool stopping = false;    // a stop was asked: no new units
    // This station's rows on record today (UTC); -1: no record is kept.
    int64_t updatedToday = -1;
    int64_t notUpdatedToday = -1;
    // Rows the line's database has not taken yet; -1: no line named.
    int64_t notOnLineDatabase = -1;
};
// As one JSON object on one line, without its line end.
std::string pageStatusJson(const PageStatus& status);

// The end of --all: a count, then one line per unit with its port, serial,
// versions before and after and its result with the whole reason.
// The units in port order ("1-2" before "1-10"); without port paths in the
// order they ended.
std::vector<UnitRow> rowsInPortOrder(std::vector<UnitRow> rows);
// notOnLine: with a line's database, the rows it has not taken yet (a line
// "not yet on the line's database: N"; JSON not_on_line_database); -1: no
// line named, or none counted.
std::string summaryText(const std::vector<UnitRow>& rows, int64_t notOnLine = -1);
std::string summaryJson(const std::vector<UnitRow>& rows, const std::string& time,
                        int64_t notOnLine = -1);
// The end of --all or --station with JSON Lines when no unit could be
// taken (none found, the image refused): the error and the exit status.
std::string errorEndJson(const std::string& error, int exitStatus, const std::string& time);

}  // namespace tavrix
