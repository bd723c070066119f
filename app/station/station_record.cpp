/*
 * Carries each unit's row from the station's table into the local record file, and from there
 * towards the line's database. The store is opened first, then each unit goes through start,
 * writing and end, and its writes are handed to the keeper and answered later as fates. Those
 * fates feed the failures shown, wake the line's sender and mark the page's counts stale. Closing
 * collects the last fates before the keeper is given up. A unit whose row got no id passes through
 * without touching the keeper.
 */
#include "app/station/station_record.h"

#include "app/host/stop_names.h"
#include "app/record/record_writer.h"

namespace tavrix {

void openStationRecord(StationRecord& store, const RecordChoice& choice,
                       const std::string& stationName, std::string& notice) {
    notice.clear();
    store.off = choice.off;
    if (choice.off) return;
    store.image = recordedImage(choice.imageFile);
    store.station = stationName;
    std::string path;
    // On failure the keeper stays null and the problem is kept, so startUnitRecord puts the same
    // reason on each unit's row.
    if (!recordPathOf(choice, path, store.problem)) {
        notice = notOnRecordText(store.problem);
        return;
    }
    store.path = path;
    store.keeper = new RecordKeeper;
    // A file that cannot be opened now is tried again at each row.
    std::string why;
    if (!startRecordKeeper(*store.keeper, path, why, notice))
        notice = notOnRecordText(why) + "; tried again for each unit";
    // Rows left unsent by an earlier run go first, beside the units.
    store.lineAddress = recordLineOf(choice);
    if (!store.lineAddress.empty() && !startLineSender(path, store.lineAddress, store.line, why)) {
        if (!notice.empty()) notice += '\n';
        notice.append("the line's database: ").append(why);
    }
}

void startUnitRecord(StationRecord& store, UnitRecord& unit, UnitRow& row) {
    // Clears begun and ended, which would otherwise keep the next unit's row from being written.
    unit = UnitRecord{};
    if (store.off) return;
    std::string why = store.problem;
    if (why.empty() &&
        startRunRecord({"station", store.station, row.port, row.serial}, store.image, unit.record,
                       why))
        row.recordId = unit.record.id;
    else
        row.recordNote = notOnRecordText(why);
    row.station = unit.record.station;
    row.imageSha256 = store.image.sha256;
}

void noteUnitWriting(StationRecord& store, UnitRecord& unit, const UnitRow& row) {
    // The id is tested before the keeper is used: startUnitRecord sets one only when the store has
    // no problem, which implies a keeper.
    if (unit.begun || unit.ended || row.recordId.empty() || row.state != UnitState::Writing) return;
    unit.begun = true;
    keepRecordBegun(*store.keeper, unit.record);
}

namespace {

// A unit's process that ended without its own code, as the row tells it.
std::string derivedReasonCode(const UnitRow& row) {
    if (row.state == UnitState::Done) return {};
    // Its run saw a write fail; the station saw why.
    if (row.unitLeft) return "unit-left";
    // A code the row already has wins over the derived ones: with a stop signal and a code of its
    // own, the row keeps that code; without one it becomes "stopped".
    if (!row.reasonCode.empty()) return row.reasonCode;
    if (row.stopSignal != 0) return "stopped";
    if (row.noPermission) return "no-permission";
    return "unit-process-ended";
}

}  // namespace

void endUnitRecord(StationRecord& store, UnitRecord& unit, UnitRow& row) {
    if (unit.ended) return;
    // Set before the id is tested, so a unit without a record still gets its reason code, once.
    unit.ended = true;
    row.reasonCode = derivedReasonCode(row);
    if (row.recordId.empty()) return;
    UpdateRecord& record = unit.record;
    // The duration on the next line is taken from the record, so its end must be set first.
    record.endedMs = recordNowMs();
    row.durationMs = durationMs(record);
    const bool updated = row.state == UnitState::Done;
    record.result = updated ? resultUpdated : resultNotUpdated;
    record.reasonCode = row.reasonCode;
    record.reason = updated ? std::string() : row.reason;
    record.versionBefore = row.fromVersion;
    record.deviceCode = row.deviceCode;
    record.pages = row.pages;
    // A unit done with 67 pages counts 67, whatever page was last reported; one that failed at
    // page 3 counts 3.
    record.pagesWritten = updated ? row.pages : row.page;
    record.endPage = row.endPage;
    // A stopped unit may have named no end page: stopped at page 3 it gets 3, while at page 0 it
    // stays negative.
    if (record.endPage < 0 && row.stopSignal != 0 && row.state == UnitState::Failed && row.page > 0)
        record.endPage = static_cast<int>(row.page);
    record.stopSignal = row.stopSignal != 0 ? stopSignalName(row.stopSignal) : std::string();
    keepRecordFinished(*store.keeper, record);
}

std::vector<std::pair<std::string, std::string>> takeUnitRecordFailures(StationRecord& store) {
    std::vector<std::pair<std::string, std::string>> failures;
    if (!store.keeper) return failures;
    bool written = false;
    for (auto& [id, why] : takeRecordFates(*store.keeper)) {
        // Failed rows are settled too, so closeStationRecord does not report them a second time as
        // unanswered.
        store.settled.insert(id);
        if (!why.empty()) failures.emplace_back(id, notOnRecordText(why));
        written = written || why.empty();
    }
    if (written && !store.lineAddress.empty()) nudgeLineSender(store.line);
    // Keeps an earlier stale mark that no refresh has used yet.
    store.countsStale = store.countsStale || written;
    return failures;
}

std::vector<std::pair<std::string, std::string>> closeStationRecord(
    StationRecord& store, const std::vector<std::string>& ids, int deadlineMs) {
    if (!store.keeper) return {};
    // Stopped before the fates are taken, so that rows answered during the wait are counted as
    // settled.
    const bool stopped = stopRecordKeeper(*store.keeper, deadlineMs);
    std::vector<std::pair<std::string, std::string>> failures = takeUnitRecordFailures(store);
    for (const std::string& id : ids)
        if (!id.empty() && store.settled.count(id) == 0)
            failures.emplace_back(id, notOnRecordText(store.keeper->path +
                                                      ": the record did not answer within " +
                                                      std::to_string(deadlineMs / 1000) + " s"));
    // A keeper that did not stop in time may still be at work on its data, so it is left
    // allocated.
    if (stopped) {
        delete store.keeper;
        store.keeper = nullptr;
    }
    closeRecord(store.reader);
    // What the server takes within the same time goes now; the rest at the
    // next start.
    if (!store.lineAddress.empty()) stopLineSender(store.line, deadlineMs);
    return failures;
}

void refreshRecordCounts(StationRecord& store) {
    // The mark starts out true, so the first call reads the file even before a row has landed.
    if (store.off || store.path.empty() || !store.countsStale) return;
    store.countsStale = false;
    std::string why;
    if (!store.reader.handle && !openRecord(store.path, store.reader, why)) return;
    RecordFilter filter;
    // Whole division drops the time of day: 90000000 ms becomes 86400000, the start of that UTC
    // day.
    filter.sinceMs = recordNowMs() / 86400000 * 86400000;
    std::vector<DayCounts> counts;
    if (!summarizeRecords(store.reader, filter, counts, why)) return;
    const std::string station = store.station.empty() ? thisHostName() : store.station;
    // Zeroed only after a successful read, so -1 still means unknown and 0 means no such rows
    // today.
    store.updatedToday = 0;
    store.notUpdatedToday = 0;
    for (const DayCounts& day : counts) {
        if (day.station != station) continue;
        store.updatedToday += day.updated;
        // Interrupted runs count as not updated.
        store.notUpdatedToday += day.notUpdated + day.interrupted;
    }
    if (!store.lineAddress.empty() && !countUnsentRecords(store.reader, store.notOnLine, why))
        store.notOnLine = -1;
}

int64_t rowsNotOnLineDatabase(const StationRecord& store) {
    // Opens the file anew, as closeStationRecord has already closed the store's reader.
    RecordDatabase database;
    std::string why;
    int64_t count = -1;
    if (!openRecord(store.path, database, why) || !countUnsentRecords(database, count, why))
        count = -1;
    closeRecord(database);
    return count;
}

}  // namespace tavrix
