#pragma once
// The station's record: one row per unit taken, written by the station
// itself (its units' processes keep none), from the row it shows, by a
// keeper thread of its own, so that the station's loop never waits on the
// file while units are written.
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "app/record/line_record.h"
#include "app/record/record_keeper.h"
#include "app/record/run_record.h"
#include "app/record/run_recorder.h"
#include "app/station/unit_row.h"

namespace tavrix {

struct StationRecord {
    RecordKeeper* keeper = nullptr;  // null: no record is kept; never freed while busy
    bool off = true;
    std::string problem;  // why no row can be written at all; empty: none
    RecordedImage image;
    std::string station;
    std::set<std::string> settled;  // ids whose end is written or known not to be
    std::string path;               // the local file
    // The line's database, fed from the local file; none when not named.
    std::string lineAddress;
    LineSender line;
    // The counts the page shows from the record, read again as rows land.
    RecordDatabase reader;
    bool countsStale = true;
    int64_t updatedToday = -1;
    int64_t notUpdatedToday = -1;
    int64_t notOnLine = -1;
};

// What one unit's row holds between its start and its end.
struct UnitRecord {
    UpdateRecord record;
    bool begun = false;
    bool ended = false;
};

// Before any unit is touched. notice: rows left "writing" by a writer that
// is gone, said once, or why the record cannot be written now (each unit's
// row is tried again); empty when neither.
void openStationRecord(StationRecord& store, const RecordChoice& choice,
                       const std::string& stationName, std::string& notice);
// A unit is taken: its row starts, and the station's row names it.
void startUnitRecord(StationRecord& store, UnitRecord& unit, UnitRow& row);
// Called with each change: the row is begun as the unit's writing begins.
void noteUnitWriting(StationRecord& store, UnitRecord& unit, const UnitRow& row);
// The unit's end as the station shows it: the row's reason code and
// duration are set, and the record's row is handed to the keeper once.
void endUnitRecord(StationRecord& store, UnitRecord& unit, UnitRow& row);

// Rows that could not be written since the last call: (id, "not on
// record: why").
std::vector<std::pair<std::string, std::string>> takeUnitRecordFailures(StationRecord& store);
// At the station's end: waits at most deadlineMs for the rows still to be
// written; returns what takeUnitRecordFailures would, and every id of ids
// whose row was never answered for.
std::vector<std::pair<std::string, std::string>> closeStationRecord(
    StationRecord& store, const std::vector<std::string>& ids, int deadlineMs);

// After closeStationRecord, with a line's database named: the rows of the
// local file not yet on it (-1 when they cannot be counted).
int64_t rowsNotOnLineDatabase(const StationRecord& store);

// For the page: this station's rows on record today and those the line's
// database has not taken, read from the file only when rows have landed
// since (a read in WAL waits on no writer).
void refreshRecordCounts(StationRecord& store);

}  // namespace tavrix
