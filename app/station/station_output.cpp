#include "app/station/station_output.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <nlohmann/json.hpp>

#include "app/host/outcome_line.h"
#include "app/record/run_record.h"

namespace tavrix {
namespace {

using OrderedJson = nlohmann::ordered_json;

// Each column's width when there is room to spare; a longer text widens it.
constexpr std::size_t portRoom = 8;
constexpr std::size_t serialRoom = 16;
constexpr std::size_t versionRoom = 12;
constexpr std::size_t roomyGap = 2;
// The last resort before a column is dropped: one space still keeps it from touching the next.
constexpr std::size_t tightGap = 1;
// What STATE is given before any other column: "writing page 41 of 67"
// whole, and enough of a reason to tell one fault from another.
constexpr std::size_t stateFirstRoom = 24;
// How far back from a cut a word boundary is still taken.
constexpr std::size_t wordBoundaryReach = 12;
// Three bytes but one column, which is why fittedText sets aside a single column for it.
constexpr const char* ellipsis = "\xE2\x80\xA6";

// In UTF-8 every byte after the first of a code point has 10 as its top two bits. For E2 80 A6
// only E2 passes, so the three bytes count as one column.
bool startsCodePoint(char byte) {
    return (static_cast<unsigned char>(byte) & 0xC0u) != 0x80u;
}

// The byte offset where column `column` begins.
std::size_t offsetOfColumn(const std::string& text, std::size_t column) {
    std::size_t seen = 0;
    for (std::size_t offset = 0; offset < text.size(); ++offset) {
        if (!startsCodePoint(text[offset])) continue;
        if (seen == column) return offset;
        ++seen;
    }
    // Fewer code points than asked for: the end of the text, which substr accepts as a length.
    return text.size();
}

std::string unitName(const UnitRow& row) {
    std::string name = row.port.empty() ? "the unit" : row.port;
    if (!row.serial.empty()) name += " (" + row.serial + ")";
    return name;
}

// For an updated unit both versions, as in "1.0 -> 1.1", or the new one alone when the old is
// unknown. Otherwise only the version the unit came with, since the new one did not go in.
std::string versionsText(const UnitRow& row, bool updated) {
    if (updated) return (row.fromVersion.empty() ? "" : row.fromVersion + " -> ") + row.toVersion;
    return row.fromVersion.empty() ? "-" : row.fromVersion;
}

OrderedJson textOrNull(const std::string& text) {
    return text.empty() ? OrderedJson(nullptr) : OrderedJson(text);
}

// An image or firmware without a version number is null, as in --list --json.
OrderedJson versionOrNull(const std::string& version) {
    return version == noVersionText ? OrderedJson(nullptr) : textOrNull(version);
}

// Fills up by columns, not bytes. A text already wider is returned whole, so a caller that needs a
// gap must pass a width that includes it.
std::string padded(std::string text, std::size_t width) {
    if (const std::size_t shown = displayWidth(text); shown < width)
        text.append(width - shown, ' ');
    return text;
}

struct Column {
    std::string header;
    std::size_t room = 0;  // its width when there is room to spare
    // One cell per row, in the order of the rows: lineOf reads every column at the same index.
    std::vector<std::string> cells;
    std::size_t slot = 0;  // its width with the gap after it; 0: left out

    // The header counts too, so a column of short cells is never narrower than its title.
    std::size_t contentWidth() const {
        std::size_t widest = displayWidth(header);
        for (const std::string& cell : cells) widest = std::max(widest, displayWidth(cell));
        return widest;
    }
};

struct Columns {
    Column port{"PORT", portRoom, {}};
    Column serial{"SERIAL", serialRoom, {}};
    Column version{"VERSION", versionRoom, {}};
    // No room of its own: STATE takes what the others leave. It stands last and is not padded, so
    // lines carry no filler at the end.
    Column state{"STATE", 0, {}};
};

// The table and the summary differ only in how they word STATE, hence the function passed in. An
// unknown port or serial becomes "-", so that the gap in a line reads as deliberate.
Columns columnsOf(const std::vector<UnitRow>& rows, std::string (*stateCell)(const UnitRow&)) {
    Columns columns;
    for (const UnitRow& row : rows) {
        columns.port.cells.push_back(row.port.empty() ? "-" : row.port);
        columns.serial.cells.push_back(row.serial.empty() ? "-" : row.serial);
        columns.version.cells.push_back(versionsText(row, row.state == UnitState::Done));
        columns.state.cells.push_back(stateCell(row));
    }
    return columns;
}

// The widest slot of `column` that fits in `budget`, or 0 (left out).
std::size_t slotWithin(const Column& column, std::size_t budget) {
    // Tried from generous to tight. A serial of 12 columns with room for 16 asks for 18, then 14,
    // then 13, and is left out of a budget of 12, never cut.
    const std::size_t content = column.contentWidth();
    const std::size_t roomy = std::max(content, column.room);
    if (roomy + roomyGap <= budget) return roomy + roomyGap;
    if (content + roomyGap <= budget) return content + roomyGap;
    if (content + tightGap <= budget) return content + tightGap;
    return 0;
}

// The line of cells at `index` (the header when index is npos), STATE cut
// to `stateWidth` unless that is npos.
std::string lineOf(const Columns& columns, std::size_t index, std::size_t stateWidth) {
    std::string line;
    for (const Column* column : {&columns.port, &columns.serial, &columns.version}) {
        if (column->slot == 0) continue;
        line += padded(index == std::string::npos ? column->header : column->cells[index],
                       column->slot);
    }
    const std::string& state =
        index == std::string::npos ? columns.state.header : columns.state.cells[index];
    return line + (stateWidth == std::string::npos ? state : fittedText(state, stateWidth));
}

bool ended(const UnitRow& row) {
    return row.state == UnitState::Done || row.state == UnitState::Failed;
}

// The why of "not on record: why", as JSON carries it.
std::string recordProblem(const UnitRow& row) {
    const std::string prefix = notOnRecordText("");
    return row.recordNote.compare(0, prefix.size(), prefix) == 0 ? row.recordNote.substr(prefix.size())
                                                                 : row.recordNote;
}

std::string stateWords(const UnitRow& row) {
    switch (row.state) {
        case UnitState::Waiting:
            return "waiting for a unit";
        case UnitState::Switching:
            return "switching to its bootloader";
        case UnitState::Writing:
            return "writing page " + std::to_string(row.page) + " of " + std::to_string(row.pages);
        case UnitState::Verifying:
            return "writing and checking the signature";
        case UnitState::Done:
            return "updated";
        case UnitState::Failed:
            return "not updated: " + row.reason;
        case UnitState::Left:
            // Without port paths there is no port to name, only the bus.
            return row.port.empty() ? "left the bus" : "left its port";
    }
    return {};
}

// The next step as JSON Lines, the plain lines and the table name it.
const char* nextStepWords(NextStep step) {
    switch (step) {
        case NextStep::TakeOff:
            return "take the unit off";
        case NextStep::Replug:
            return "replug the unit";
        case NextStep::None:
            break;
    }
    return "";
}

// What follows a unit's state: the operator's next step, and a row the
// record could not take.
std::string nextStepText(const UnitRow& row) {
    std::string text = row.nextStep == NextStep::None ? std::string()
                                                      : std::string("; ") + nextStepWords(row.nextStep);
    if (ended(row) && !row.recordNote.empty()) text += "; " + row.recordNote;
    return text;
}

// The state without its reason, and its next step: what a row of the table
// keeps when its reason goes to the lines below it.
std::string shortStateText(const UnitRow& row) {
    return (row.state == UnitState::Failed ? std::string("not updated") : stateWords(row)) +
           nextStepText(row);
}

std::string summaryState(const UnitRow& row) {
    return (row.state == UnitState::Done ? std::string("updated") : "not updated: " + row.reason) +
           (row.recordNote.empty() ? std::string() : "; " + row.recordNote);
}

// An indent of -1 keeps the object on one line, as JSON Lines needs. Bytes that are not valid
// UTF-8 are replaced; the library's default would throw on them.
std::string dumped(const OrderedJson& object) {
    return object.dump(-1, ' ', false, OrderedJson::error_handler_t::replace) + "\n";
}

unsigned notOnRecordCount(const std::vector<UnitRow>& rows) {
    unsigned count = 0;
    for (const UnitRow& row : rows) count += row.recordNote.empty() ? 0u : 1u;
    return count;
}

unsigned updatedCount(const std::vector<UnitRow>& rows) {
    unsigned updated = 0;
    for (const UnitRow& row : rows) updated += row.state == UnitState::Done ? 1u : 0u;
    return updated;
}

}  // namespace

std::string utcTimestamp() {
    // Read once, so that the seconds and the milliseconds belong to the same moment.
    const auto now = std::chrono::system_clock::now();
    const std::time_t seconds = std::chrono::system_clock::to_time_t(now);
    const auto milliseconds =
        std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() %
        1000;
    std::tm parts{};
    // Fills the caller's own struct, where gmtime would share a static one between threads.
    gmtime_r(&seconds, &parts);
    char text[64];
    std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d.%03dZ", parts.tm_year + 1900,
                  parts.tm_mon + 1, parts.tm_mday, parts.tm_hour, parts.tm_min, parts.tm_sec,
                  static_cast<int>(milliseconds));
    return text;
}

std::string stateText(const UnitRow& row) {
    return stateWords(row) + nextStepText(row);
}

std::string changeLine(const UnitRow& row) {
    std::string line = unitName(row) + ": " + stateWords(row);
    if (row.state == UnitState::Done) line += ", " + versionsText(row, true);
    return line + nextStepText(row) + "\n";
}

std::string changeJson(const UnitRow& row, const std::string& time) {
    const bool writing = row.state == UnitState::Writing;
    const bool done = row.state == UnitState::Done;
    const bool failed = row.state == UnitState::Failed;
    OrderedJson change;
    change["time"] = time;
    change["port"] = textOrNull(row.port);
    change["serial"] = textOrNull(row.serial);
    change["state"] = stateName(row.state);
    change["page"] = writing ? OrderedJson(row.page) : OrderedJson(nullptr);
    change["pages"] = writing ? OrderedJson(row.pages) : OrderedJson(nullptr);
    change["from"] = versionOrNull(row.fromVersion);
    change["to"] = versionOrNull(row.toVersion);
    change["result"] = done     ? OrderedJson("updated")
                       : failed ? OrderedJson("not updated")
                                : OrderedJson(nullptr);
    change["reason"] = failed ? textOrNull(row.reason) : OrderedJson(nullptr);
    change["next_step"] =
        row.nextStep == NextStep::None ? OrderedJson(nullptr) : OrderedJson(nextStepWords(row.nextStep));
    // The record's row of this unit, and what it keeps beside the change.
    change["record_id"] = textOrNull(row.recordId);
    change["station"] = textOrNull(row.station);
    change["image_sha256"] = textOrNull(row.imageSha256);
    change["reason_code"] = failed ? textOrNull(row.reasonCode) : OrderedJson(nullptr);
    change["duration_ms"] =
        (done || failed) && row.durationMs >= 0 ? OrderedJson(row.durationMs) : OrderedJson(nullptr);
    change["not_on_record"] =
        (done || failed) && !row.recordNote.empty() ? OrderedJson(recordProblem(row)) : OrderedJson(nullptr);
    return dumped(change);
}

std::string pageStatusJson(const PageStatus& status) {
    OrderedJson object;
    object["station"] = status.stationName;
    object["image"] = {{"name", status.imageName},
                       {"version", versionOrNull(status.imageVersion)},
                       {"sha256", textOrNull(status.imageSha256)}};
    object["updated"] = status.updated;
    object["not_updated"] = status.notUpdated;
    object["being_written"] = status.beingWritten;
    object["stopping"] = status.stopping;
    object["today"] = status.updatedToday < 0 ? OrderedJson(nullptr)
                                              : OrderedJson{{"updated", status.updatedToday},
                                                            {"not_updated", status.notUpdatedToday}};
    object["not_on_line_database"] =
        status.notOnLineDatabase < 0 ? OrderedJson(nullptr) : OrderedJson(status.notOnLineDatabase);
    std::string line = dumped(object);
    line.pop_back();
    return line;
}

std::size_t displayWidth(const std::string& text) {
    return static_cast<std::size_t>(std::count_if(text.begin(), text.end(), startsCodePoint));
}

std::string fittedText(const std::string& text, std::size_t width) {
    if (displayWidth(text) <= width) return text;
    // Must come before the cut, where width - 1 would wrap around to a huge column.
    if (width == 0) return {};
    // One column is kept for the mark. The text is wider than `width` here, so this column exists
    // and text[cut] is a real character.
    const std::size_t cut = offsetOfColumn(text, width - 1);
    std::string kept = text.substr(0, cut);
    // A word cut in two reads as another word: go back to the last space
    // when it is near.
    if (text[cut] != ' ') {
        // "writing page 41 of 67" in 12 columns is first cut to "writing pag"; the space is 4
        // columns back, so "writing…" remains. A space at the very start is not used, as nothing
        // would be left before the mark.
        if (const std::size_t space = kept.rfind(' ');
            space != std::string::npos && space > 0 &&
            displayWidth(kept.substr(space)) <= wordBoundaryReach)
            kept.resize(space);
    }
    // What would hang before the mark: a space, a separator, a mark of its own.
    const std::string mark = ellipsis;
    // Repeated, since removing one may bare another: "page: " loses its space, then its colon. If
    // nothing is left, the mark stands alone.
    for (bool trimmed = true; trimmed && !kept.empty();) {
        trimmed = false;
        if (kept.size() >= mark.size() &&
            kept.compare(kept.size() - mark.size(), mark.size(), mark) == 0) {
            kept.resize(kept.size() - mark.size());
            trimmed = true;
        } else if (std::string(" ,;:").find(kept.back()) != std::string::npos) {
            kept.pop_back();
            trimmed = true;
        }
    }
    return kept + mark;
}

// A reason laid out whole under its row: from `indent`, broken at spaces
// into lines of at most `width` columns (a word longer than that alone on
// its line, as the terminal wraps it).
std::vector<std::string> reasonLines(const std::string& reason, std::size_t indent,
                                     std::size_t width) {
    const std::size_t room = width > indent ? width - indent : 1;
    std::vector<std::string> lines;
    std::string line;
    std::size_t start = 0;
    while (start < reason.size()) {
        std::size_t end = reason.find(' ', start);
        if (end == std::string::npos) end = reason.size();
        const std::string word = reason.substr(start, end - start);
        start = end + 1;
        if (!line.empty() && displayWidth(line) + 1 + displayWidth(word) > room) {
            lines.push_back(std::string(indent, ' ') + line);
            line.clear();
        }
        line += (line.empty() ? "" : " ") + word;
    }
    if (!line.empty()) lines.push_back(std::string(indent, ' ') + line);
    return lines;
}

std::vector<std::string> tableLines(const std::vector<UnitRow>& rows, std::size_t width,
                                    std::size_t* stateColumn, std::vector<std::size_t>* lineRows) {
    Columns columns = columnsOf(rows, stateText);
    // STATE's room comes first, and in it every row's next step whole.
    std::size_t stateFirst = std::min(columns.state.contentWidth(), stateFirstRoom);
    for (const UnitRow& row : rows)
        stateFirst = std::max(stateFirst, std::min(displayWidth(shortStateText(row)), width));
    std::size_t budget = width > stateFirst ? width - stateFirst : 0;
    for (Column* column : {&columns.port, &columns.version, &columns.serial}) {
        column->slot = slotWithin(*column, budget);
        budget -= column->slot;
    }
    const std::size_t stateWidth =
        width - columns.port.slot - columns.serial.slot - columns.version.slot;
    if (stateColumn) *stateColumn = width - stateWidth;
    std::vector<std::string> lines{lineOf(columns, std::string::npos, stateWidth)};
    if (lineRows) *lineRows = {std::string::npos};
    for (std::size_t index = 0; index < rows.size(); ++index) {
        std::vector<std::string> rowLines;
        // A reason too long for its row goes whole below it: the row keeps
        // its state and next step.
        if (rows[index].state == UnitState::Failed &&
            displayWidth(columns.state.cells[index]) > stateWidth) {
            columns.state.cells[index] = shortStateText(rows[index]);
            rowLines = reasonLines(rows[index].reason, width - stateWidth + 2, width);
        }
        lines.push_back(lineOf(columns, index, stateWidth));
        lines.insert(lines.end(), rowLines.begin(), rowLines.end());
        if (lineRows) lineRows->insert(lineRows->end(), 1 + rowLines.size(), index);
    }
    return lines;
}

namespace {

// "1-2" before "1-10", "1-2" before "1-2.1": each number of a port path as
// a number.
bool portPathBefore(const std::string& left, const std::string& right) {
    std::size_t l = 0;
    std::size_t r = 0;
    while (l < left.size() && r < right.size()) {
        const bool leftDigit = std::isdigit(static_cast<unsigned char>(left[l])) != 0;
        const bool rightDigit = std::isdigit(static_cast<unsigned char>(right[r])) != 0;
        if (leftDigit && rightDigit) {
            std::size_t leftEnd = l;
            std::size_t rightEnd = r;
            while (leftEnd < left.size() && std::isdigit(static_cast<unsigned char>(left[leftEnd])))
                ++leftEnd;
            while (rightEnd < right.size() &&
                   std::isdigit(static_cast<unsigned char>(right[rightEnd])))
                ++rightEnd;
            const std::string leftNumber = left.substr(l, leftEnd - l);
            const std::string rightNumber = right.substr(r, rightEnd - r);
            if (leftNumber.size() != rightNumber.size())
                return leftNumber.size() < rightNumber.size();
            if (leftNumber != rightNumber) return leftNumber < rightNumber;
            l = leftEnd;
            r = rightEnd;
            continue;
        }
        if (left[l] != right[r]) return left[l] < right[r];
        ++l;
        ++r;
    }
    return left.size() - l < right.size() - r;
}

}  // namespace

std::vector<UnitRow> rowsInPortOrder(std::vector<UnitRow> rows) {
    std::stable_sort(rows.begin(), rows.end(), [](const UnitRow& a, const UnitRow& b) {
        return portPathBefore(a.port, b.port);
    });
    return rows;
}

std::string summaryText(const std::vector<UnitRow>& unordered, int64_t notOnLine) {
    const std::vector<UnitRow> rows = rowsInPortOrder(unordered);
    std::string text = "summary: " + std::to_string(updatedCount(rows)) + " of " +
                       std::to_string(rows.size()) + (rows.size() == 1 ? " unit" : " units") +
                       " updated" +
                       (notOnRecordCount(rows) == 0
                            ? std::string()
                            : "; " + std::to_string(notOnRecordCount(rows)) + " not on record") +
                       "\n";
    Columns columns = columnsOf(rows, summaryState);
    for (Column* column : {&columns.port, &columns.serial, &columns.version})
        column->slot = std::max(column->contentWidth(), column->room) + roomyGap;
    for (std::size_t index = 0; index < rows.size(); ++index)
        text += "  " + lineOf(columns, index, std::string::npos) + "\n";
    if (notOnLine >= 0)
        text += "not yet on the line's database: " + std::to_string(notOnLine) +
                (notOnLine > 0 ? " (sent once it answers, at the latest at the next start)\n" : "\n");
    return text;
}

std::string summaryJson(const std::vector<UnitRow>& rows, const std::string& time,
                        int64_t notOnLine) {
    const unsigned updated = updatedCount(rows);
    OrderedJson summary;
    summary["time"] = time;
    summary["summary"] = {
        {"units", rows.size()}, {"updated", updated}, {"not_updated", rows.size() - updated}};
    // Only when there are any: the summary keeps its shape for a line's tools.
    if (const unsigned missing = notOnRecordCount(rows); missing > 0)
        summary["summary"]["not_on_record"] = missing;
    if (notOnLine >= 0) summary["summary"]["not_on_line_database"] = notOnLine;
    return dumped(summary);
}

std::string errorEndJson(const std::string& error, int exitStatus, const std::string& time) {
    OrderedJson end;
    end["time"] = time;
    end["error"] = error;
    end["exit_status"] = exitStatus;
    return dumped(end);
}

}  // namespace tavrix
