#pragma once
// The local record: one SQLite file, shared by every program of this user
// (or of the station's service) that writes at once. WAL and a bounded busy
// timeout keep writers from waiting on each other for long; every call
// returns false with why and never throws.
#include <cstdint>
#include <string>
#include <vector>

#include "app/record/update_record.h"

struct sqlite3;

namespace tavrix {

// The schema this program writes; older files are migrated on open.
constexpr int recordSchemaVersion = 3;

struct RecordDatabase {
    sqlite3* handle = nullptr;
    std::string path;
};

struct RecordOpening {
    // How long a write waits for another writer before it gives up: an
    // update never waits longer than this on its record.
    int busyTimeoutMs = 2000;
};

// Opens (creating it and its folders when missing) and migrates the file.
bool openRecord(const std::string& path, RecordDatabase& database, std::string& why,
                RecordOpening opening = {});
void closeRecord(RecordDatabase& database);

// The row of an update whose writing begins, with result "writing".
bool beginRecord(RecordDatabase& database, const UpdateRecord& record, std::string& why);
// The row completed at the update's end, in one transaction; inserted
// whole when its beginning never reached the file.
bool finishRecord(RecordDatabase& database, const UpdateRecord& record, std::string& why);

// Rows of this host still "writing" whose writer is gone (a power loss,
// SIGKILL, a crash) become "interrupted"; found holds them, as marked.
bool markInterruptedRecords(RecordDatabase& database, std::vector<UpdateRecord>& found,
                            std::string& why);
// What the caller says once about them: what happened and the next step.
std::string interruptedRecordsNotice(const std::vector<UpdateRecord>& found);

struct RecordFilter {
    int64_t sinceMs = 0;   // started at or after; 0: any
    int64_t untilMs = 0;   // started before; 0: any
    std::string portPath;  // empty: any
    std::string result;    // empty: any
};

// Newest first.
bool queryRecords(RecordDatabase& database, const RecordFilter& filter,
                  std::vector<UpdateRecord>& records, std::string& why);

struct DayCounts {
    std::string day;  // "2027-01-05", UTC
    std::string station;
    int64_t total = 0;
    int64_t updated = 0;
    int64_t notUpdated = 0;
    int64_t interrupted = 0;
    int64_t writing = 0;
};

// Counts per day and station, newest day first.
bool summarizeRecords(RecordDatabase& database, const RecordFilter& filter,
                      std::vector<DayCounts>& counts, std::string& why);

// The outbox of the line's shared record (app/record/line_record.h): the
// finished rows (result not "writing") not yet on the line's database,
// oldest first, at most limit of them.
bool readUnsentRecords(RecordDatabase& database, int limit, std::vector<UpdateRecord>& records,
                       std::string& why);
// Those rows are on the line's database since sentMs.
bool markRecordsSent(RecordDatabase& database, const std::vector<std::string>& ids, int64_t sentMs,
                     std::string& why);
// How many finished rows are not yet on the line's database.
bool countUnsentRecords(RecordDatabase& database, int64_t& count, std::string& why);
// The line's database this file last sent to (never with a password, which
// an address may not carry); empty when none was ever named.
bool keepLineAddress(RecordDatabase& database, const std::string& address, std::string& why);
bool readLineAddress(RecordDatabase& database, std::string& address, std::string& why);

}  // namespace tavrix
