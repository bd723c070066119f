/*
 * Keeps the history of updates in one SQLite file and serves as the outbox for the line's
 * database. An update is written twice: beginRecord inserts a row marked as being written, with
 * the identity of its writer, and finishRecord completes it; markInterruptedRecords closes rows
 * whose writer is gone. Rows no longer being written wait until markRecordsSent stamps them.
 * openRecord must succeed first, as it also brings the tables up to date; the other operations on
 * the file refuse a closed handle. Failures return false with the cause in why, and changes of
 * several statements run in one transaction.
 */
#include "app/record/record_database.h"

#include <sqlite3.h>

#include <ctime>
#include <string_view>

#include "app/record/record_place.h"
#include "app/record/record_writer.h"

namespace tavrix {
namespace {

// One prepared statement, finalized however its use ends.
class Statement {
public:
    // A failed prepare is only remembered here, and statement_ stays null. Callers ask prepared()
    // before they step; binds made before that question have no effect on a null statement.
    Statement(sqlite3* handle, std::string_view sql) : handle_(handle) {
        status_ = sqlite3_prepare_v2(handle, sql.data(), static_cast<int>(sql.size()), &statement_,
                                     nullptr);
    }
    ~Statement() { sqlite3_finalize(statement_); }
    // A copy would finalize the same sqlite3_stmt a second time.
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;

    // Meaningful only before the first step(), which overwrites status_ with SQLITE_ROW or
    // SQLITE_DONE and so makes this false even for a good statement.
    bool prepared() const { return status_ == SQLITE_OK; }
    void bind(int index, const std::string& text) {
        // SQLITE_TRANSIENT makes SQLite take its own copy at once, so a temporary such as the
        // result of thisHostName() may be bound.
        sqlite3_bind_text(statement_, index, text.data(), static_cast<int>(text.size()),
                          SQLITE_TRANSIENT);
    }
    // Empty text is stored as NULL: not known.
    void bindOrNull(int index, const std::string& text) {
        if (text.empty())
            sqlite3_bind_null(statement_, index);
        else
            bind(index, text);
    }
    void bind(int index, int64_t value) { sqlite3_bind_int64(statement_, index, value); }
    // SQLITE_ROW, SQLITE_DONE or an error.
    int step() { return status_ = sqlite3_step(statement_); }
    std::string text(int column) const {
        // SQLite owns this buffer and may drop it at the next step, hence the copy. NULL comes
        // back as empty text, the reverse of bindOrNull.
        const unsigned char* value = sqlite3_column_text(statement_, column);
        return value ? reinterpret_cast<const char*>(value) : "";
    }
    // Columns count from 0 while bound parameters count from 1, so the value bound as 24 is read
    // back as column 23. NULL reads as 0; where 0 is a real value, ask isNull first.
    int64_t number(int column) const { return sqlite3_column_int64(statement_, column); }
    bool isNull(int column) const { return sqlite3_column_type(statement_, column) == SQLITE_NULL; }

private:
    sqlite3* handle_;
    sqlite3_stmt* statement_ = nullptr;
    int status_ = SQLITE_OK;
};

std::string failure(const RecordDatabase& database) {
    // sqlite3_errmsg describes the latest call on the handle, so the text has to be taken before a
    // ROLLBACK replaces it.
    return database.path + ": " + sqlite3_errmsg(database.handle);
}

bool execute(RecordDatabase& database, const char* sql, std::string& why) {
    // Runs every statement in the string in turn and stops at the first that fails, which is how
    // one migration step can hold several. Rows they return are dropped.
    if (sqlite3_exec(database.handle, sql, nullptr, nullptr, nullptr) == SQLITE_OK) return true;
    why = failure(database);
    return false;
}

// The first version of the table.
constexpr const char* schemaVersion1 = R"(
CREATE TABLE updates (
    id TEXT PRIMARY KEY NOT NULL,
    started_ms INTEGER NOT NULL,
    ended_ms INTEGER,
    duration_ms INTEGER,
    host TEXT,
    station TEXT,
    program_version TEXT,
    front_end TEXT,
    port_path TEXT,
    serial TEXT,
    device_code INTEGER,
    version_before TEXT,
    version_after TEXT,
    image_name TEXT,
    image_sha256 TEXT,
    image_size INTEGER,
    pages_written INTEGER,
    pages INTEGER,
    result TEXT NOT NULL,
    reason_code TEXT,
    reason TEXT,
    end_page INTEGER,
    stop_signal TEXT
);
)";

// Version 2: who writes a row still "writing", so that only rows whose
// writer is gone are marked interrupted; and the indexes the history and
// its summary read.
constexpr const char* schemaVersion2 = R"(
ALTER TABLE updates ADD COLUMN writer_boot TEXT;
ALTER TABLE updates ADD COLUMN writer_pid INTEGER;
ALTER TABLE updates ADD COLUMN writer_start INTEGER;
CREATE INDEX updates_by_start ON updates (started_ms);
CREATE INDEX updates_by_day ON updates (started_ms / 86400000, station, result, started_ms);
CREATE INDEX updates_writing ON updates (result) WHERE result = 'writing';
)";

// Version 3: the outbox of the line's shared record. A row is on the line's
// database once line_sent_ms is set; the partial index holds only the rows
// still to send, so finding them costs nothing however long the record.
constexpr const char* schemaVersion3 = R"(
ALTER TABLE updates ADD COLUMN line_sent_ms INTEGER;
CREATE INDEX updates_unsent ON updates (started_ms)
    WHERE line_sent_ms IS NULL AND result <> 'writing';
CREATE TABLE line_record (address TEXT NOT NULL);
)";

// Step i takes the file from version i to i + 1.
constexpr const char* migrations[] = {schemaVersion1, schemaVersion2, schemaVersion3};
// A new step cannot be added without raising recordSchemaVersion, nor the version raised without
// its step.
static_assert(std::size(migrations) == recordSchemaVersion);

bool readSchemaVersion(RecordDatabase& database, int& version, std::string& why) {
    Statement statement(database.handle, "PRAGMA user_version");
    if (!statement.prepared() || statement.step() != SQLITE_ROW) {
        why = failure(database);
        return false;
    }
    // A file just created reports 0, which makes every migration step run on it.
    version = static_cast<int>(statement.number(0));
    return true;
}

bool migrate(RecordDatabase& database, std::string& why) {
    int version = 0;
    if (!readSchemaVersion(database, version, why)) return false;
    // The usual case leaves here without taking the write lock. A file newer than this program
    // does not: it goes on and is refused inside the transaction.
    if (version == recordSchemaVersion) return true;
    // Another program may migrate at the same moment: the write lock first,
    // then the version read again under it.
    if (!execute(database, "BEGIN IMMEDIATE", why)) return false;
    // If another program migrated the file while this one waited for the lock, the version read
    // now is already current, the loop below does nothing and the commit changes nothing of
    // substance.
    bool done = readSchemaVersion(database, version, why);
    if (done && version > recordSchemaVersion) {
        why = database.path + ": the record's schema is version " + std::to_string(version) +
              ", newer than this program's " + std::to_string(recordSchemaVersion);
        done = false;
    }
    // A file at version 1 runs migrations[1] and migrations[2]; a new one runs all three. Every
    // step must therefore work on exactly what the steps before it left.
    for (; done && version < recordSchemaVersion; ++version)
        done = execute(database, migrations[version], why);
    if (done) {
        const std::string setVersion =
            "PRAGMA user_version = " + std::to_string(recordSchemaVersion);
        done = execute(database, setVersion.c_str(), why);
    }
    if (done) return execute(database, "COMMIT", why);
    // SQLite undoes table changes as well, so a failed step leaves the file at the version it had.
    // The result is ignored to keep the first error in why.
    sqlite3_exec(database.handle, "ROLLBACK", nullptr, nullptr, nullptr);
    return false;
}

constexpr const char* recordColumns =
    "id, started_ms, ended_ms, duration_ms, host, station, program_version, front_end, "
    "port_path, serial, device_code, version_before, version_after, image_name, image_sha256, "
    "image_size, pages_written, pages, result, reason_code, reason, end_page, stop_signal";

// Parameter numbers follow the order of recordColumns, so a column added there shifts the numbers
// here, in readRecord and in the statements that append the writer's three columns.
void bindRecord(Statement& statement, const UpdateRecord& record) {
    statement.bind(1, record.id);
    statement.bind(2, record.startedMs);
    // A parameter left unbound is stored as NULL, so an update still running has neither an end
    // nor a duration.
    if (record.endedMs > 0) {
        statement.bind(3, record.endedMs);
        statement.bind(4, durationMs(record));
    }
    statement.bindOrNull(5, record.host);
    statement.bindOrNull(6, record.station);
    statement.bindOrNull(7, record.programVersion);
    statement.bindOrNull(8, record.frontEnd);
    statement.bindOrNull(9, record.portPath);
    statement.bindOrNull(10, record.serial);
    if (record.deviceCode >= 0) statement.bind(11, int64_t{record.deviceCode});
    statement.bindOrNull(12, record.versionBefore);
    statement.bindOrNull(13, record.versionAfter);
    statement.bindOrNull(14, record.imageName);
    statement.bindOrNull(15, record.imageSha256);
    statement.bind(16, record.imageSize);
    statement.bind(17, int64_t{record.pagesWritten});
    statement.bind(18, int64_t{record.pages});
    statement.bind(19, record.result);
    statement.bindOrNull(20, record.reasonCode);
    statement.bindOrNull(21, record.reason);
    if (record.endPage >= 0) statement.bind(22, int64_t{record.endPage});
    statement.bindOrNull(23, record.stopSignal);
}

UpdateRecord readRecord(const Statement& statement) {
    UpdateRecord record;
    record.id = statement.text(0);
    record.startedMs = statement.number(1);
    // Column 3, the duration, is passed over: durationMs works it out from the record whenever it
    // is needed. An end that is NULL reads as 0, the value bindRecord takes for not ended.
    record.endedMs = statement.number(2);
    record.host = statement.text(4);
    record.station = statement.text(5);
    record.programVersion = statement.text(6);
    record.frontEnd = statement.text(7);
    record.portPath = statement.text(8);
    record.serial = statement.text(9);
    // The NULL test is needed because number() would give 0, which bindRecord stores as a known
    // code.
    record.deviceCode = statement.isNull(10) ? -1 : static_cast<int>(statement.number(10));
    record.versionBefore = statement.text(11);
    record.versionAfter = statement.text(12);
    record.imageName = statement.text(13);
    record.imageSha256 = statement.text(14);
    record.imageSize = statement.number(15);
    record.pagesWritten = static_cast<unsigned>(statement.number(16));
    record.pages = static_cast<unsigned>(statement.number(17));
    record.result = statement.text(18);
    record.reasonCode = statement.text(19);
    record.reason = statement.text(20);
    record.endPage = statement.isNull(21) ? -1 : static_cast<int>(statement.number(21));
    record.stopSignal = statement.text(22);
    return record;
}

bool writeRecord(RecordDatabase& database, const std::string& sql, const UpdateRecord& record,
                 std::string& why, bool withWriter) {
    if (!database.handle) {
        why = "the record is not open";
        return false;
    }
    Statement statement(database.handle, sql);
    if (!statement.prepared()) {
        why = failure(database);
        return false;
    }
    bindRecord(statement, record);
    // Parameters 24 to 26 exist only in beginRecord's statement. They name the process that owns
    // the row, which markInterruptedRecords later checks for being alive.
    if (withWriter) {
        const RecordWriter writer = thisRecordWriter();
        statement.bind(24, writer.boot);
        statement.bind(25, writer.pid);
        statement.bind(26, writer.started);
    }
    if (statement.step() == SQLITE_DONE) return true;
    why = failure(database);
    return false;
}

// Filters as SQL with numbered parameters, the same for both queries.
std::string filterClause(const RecordFilter& filter) {
    // The days around the span, implied by it, let the index updates_by_day
    // be searched for a range rather than scanned whole.
    std::string clause = " WHERE 1";
    // With sinceMs at 90000000 the day test is day >= 1. It lets in all of day 1, and the exact
    // test on started_ms then drops that day's first 3600000 ms.
    if (filter.sinceMs > 0)
        clause += " AND started_ms >= ?1 AND started_ms / 86400000 >= ?1 / 86400000";
    // The end is exclusive, hence the - 1: for untilMs 172800000, midnight at the start of day 2,
    // the last day is 172799999 / 86400000 = 1, and day 2 is not searched.
    if (filter.untilMs > 0)
        clause += " AND started_ms < ?2 AND started_ms / 86400000 <= (?2 - 1) / 86400000";
    if (!filter.portPath.empty()) clause += " AND port_path = ?3";
    if (!filter.result.empty()) clause += " AND result = ?4";
    return clause;
}

// The conditions must stay the same as in filterClause. Numbers are fixed for each field, so a
// filter on port_path alone uses ?3 and leaves 1 and 2 unbound, which no condition then reads.
void bindFilter(Statement& statement, const RecordFilter& filter) {
    if (filter.sinceMs > 0) statement.bind(1, filter.sinceMs);
    if (filter.untilMs > 0) statement.bind(2, filter.untilMs);
    if (!filter.portPath.empty()) statement.bind(3, filter.portPath);
    if (!filter.result.empty()) statement.bind(4, filter.result);
}

std::string utcDay(int64_t day) {
    // day counts whole days since 1970-01-01, as the summary's division yields them: 0 gives
    // 1970-01-01 and 1 gives 1970-01-02.
    const std::time_t seconds = static_cast<std::time_t>(day) * 86400;
    std::tm parts{};
    gmtime_r(&seconds, &parts);
    char text[16];
    std::strftime(text, sizeof text, "%Y-%m-%d", &parts);
    return text;
}

std::string utcMinute(int64_t ms) {
    // Seconds are cut off, not rounded: 90059999 ms gives 1970-01-02 01:00 UTC.
    const std::time_t seconds = static_cast<std::time_t>(ms / 1000);
    std::tm parts{};
    gmtime_r(&seconds, &parts);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%d %H:%M UTC", &parts);
    return text;
}

}  // namespace

bool openRecord(const std::string& path, RecordDatabase& database, std::string& why,
                RecordOpening opening) {
    // Makes reopening possible on the same object, whose earlier handle would otherwise be lost
    // without being closed.
    closeRecord(database);
    database.path = path;
    if (!makeRecordFolder(path, why)) return false;
    // SQLITE_OPEN_NOMUTEX leaves out the connection's own lock, so two threads must not use one
    // RecordDatabase at the same time; each needs its own.
    if (sqlite3_open_v2(path.c_str(), &database.handle,
                        SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX,
                        nullptr) != SQLITE_OK) {
        // SQLite hands back a handle even when opening fails, except when it cannot allocate one.
        // That handle carries the message and still has to be closed.
        why = database.handle ? failure(database) : path + ": out of memory";
        closeRecord(database);
        return false;
    }
    // Keeps results to the primary codes, so that comparisons such as the one with SQLITE_BUSY
    // below also match its more detailed variants.
    sqlite3_extended_result_codes(database.handle, 0);
    sqlite3_busy_timeout(database.handle, opening.busyTimeoutMs);
    // WAL lets the station's units and a window beside a console write at
    // once without readers blocking them.
    // Two programs opening a new file at once: the switch to WAL meets the
    // other's lock without SQLite's busy wait, so it is tried again here,
    // within the same bound.
    bool walSet = false;
    for (int waitedMs = 0;; waitedMs += 10) {
        Statement wal(database.handle, "PRAGMA journal_mode = WAL");
        const int status = wal.prepared() ? wal.step() : SQLITE_ERROR;
        walSet = status == SQLITE_ROW && wal.text(0) == "wal";
        if (walSet) break;
        // With a bound of 250 ms this sleeps 25 times, at 0, 10 and so on up to 240, and gives up
        // on the 26th try. Errors other than a lock are not tried again.
        if (status == SQLITE_BUSY && waitedMs < opening.busyTimeoutMs) {
            sqlite3_sleep(10);
            continue;
        }
        why = status == SQLITE_ROW ? path + ": cannot keep a write-ahead log here"
                                   : failure(database);
        break;
    }
    // why is already filled by the loop or by migrate. Closing here means that later calls answer
    // that the record is not open instead of working on old tables.
    if (!walSet || !migrate(database, why)) {
        closeRecord(database);
        return false;
    }
    return true;
}

void closeRecord(RecordDatabase& database) {
    // The handle is cleared afterwards, so a second close does nothing; path stays as it was.
    if (database.handle) sqlite3_close_v2(database.handle);
    database.handle = nullptr;
}

bool beginRecord(RecordDatabase& database, const UpdateRecord& record, std::string& why) {
    const std::string sql = std::string("INSERT INTO updates (") + recordColumns +
                            ", writer_boot, writer_pid, writer_start) VALUES (?1, ?2, ?3, ?4, ?5, "
                            "?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13, ?14, ?15, ?16, ?17, ?18, ?19, "
                            "?20, ?21, ?22, ?23, ?24, ?25, ?26)";
    // Works on a copy, so the row starts as being written whatever result the caller's record
    // holds. The insert has no conflict clause: an id already on file is an error here, unlike in
    // finishRecord.
    UpdateRecord writing = record;
    writing.result = resultWriting;
    return writeRecord(database, sql, writing, why, true);
}

bool finishRecord(RecordDatabase& database, const UpdateRecord& record, std::string& why) {
    // One statement: the row's end lands whole, or not at all.
    const std::string sql =
        std::string("INSERT INTO updates (") + recordColumns +
        ") VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13, ?14, ?15, ?16, ?17, "
        "?18, ?19, ?20, ?21, ?22, ?23) ON CONFLICT (id) DO UPDATE SET ended_ms = "
        "excluded.ended_ms, "
        "duration_ms = excluded.duration_ms, port_path = excluded.port_path, serial = "
        "excluded.serial, device_code = excluded.device_code, version_before = "
        "excluded.version_before, version_after = excluded.version_after, pages_written = "
        "excluded.pages_written, pages = excluded.pages, result = excluded.result, reason_code = "
        "excluded.reason_code, reason = excluded.reason, end_page = excluded.end_page, "
        "stop_signal = excluded.stop_signal, writer_boot = NULL, writer_pid = NULL, writer_start "
        "= NULL";
    // When the row from beginRecord is missing, the same statement inserts it whole. When it
    // exists, the start, host, station, program and image columns keep what was written at the
    // beginning, and the writer is cleared because nobody owns a finished row.
    return writeRecord(database, sql, record, why, false);
}

bool markInterruptedRecords(RecordDatabase& database, std::vector<UpdateRecord>& found,
                            std::string& why) {
    found.clear();
    if (!database.handle) {
        why = "the record is not open";
        return false;
    }
    // The write lock is taken before the rows are read, so no other program can finish or mark one
    // of them between the query and the updates.
    if (!execute(database, "BEGIN IMMEDIATE", why)) return false;
    // Rows are gathered first and changed after the query is finalized, so the cursor does not
    // walk through rows that are being updated.
    std::vector<UpdateRecord> candidates;
    {
        // Another host's rows (a file on a shared folder) are its own to judge.
        Statement writing(database.handle,
                          std::string("SELECT ") + recordColumns +
                              ", writer_boot, writer_pid, writer_start FROM updates WHERE "
                              "result = 'writing' AND (host = ?1 OR host IS NULL) ORDER BY "
                              "started_ms");
        writing.bind(1, thisHostName());
        // Starting at SQLITE_ROW only gets the loop going; after a failed prepare the status is
        // SQLITE_ERROR, nothing is stepped, and the check after the loop reports it.
        int status = writing.prepared() ? SQLITE_ROW : SQLITE_ERROR;
        while (status == SQLITE_ROW && (status = writing.step()) == SQLITE_ROW) {
            const RecordWriter writer{writing.text(23), writing.number(24), writing.number(25)};
            if (!recordWriterAlive(writer)) candidates.push_back(readRecord(writing));
        }
        if (status != SQLITE_DONE) {
            why = failure(database);
            sqlite3_exec(database.handle, "ROLLBACK", nullptr, nullptr, nullptr);
            return false;
        }
    }
    for (UpdateRecord& record : candidates) {
        Statement mark(database.handle,
                       "UPDATE updates SET result = 'interrupted', reason_code = 'end-unknown', "
                       "reason = ?2, writer_boot = NULL, writer_pid = NULL, writer_start = NULL "
                       "WHERE id = ?1 AND result = 'writing'");
        record.result = resultInterrupted;
        // The record in memory gets the same reason code and reason as the row, so the caller's
        // list matches the file without a second read.
        record.reasonCode = "end-unknown";
        record.reason =
            "the program ended before the update did (a power loss, SIGKILL or a crash)";
        mark.bind(1, record.id);
        mark.bind(2, record.reason);
        if (!mark.prepared() || mark.step() != SQLITE_DONE) {
            why = failure(database);
            sqlite3_exec(database.handle, "ROLLBACK", nullptr, nullptr, nullptr);
            return false;
        }
    }
    if (!execute(database, "COMMIT", why)) {
        sqlite3_exec(database.handle, "ROLLBACK", nullptr, nullptr, nullptr);
        return false;
    }
    // Filled only after the commit; on every failure the caller gets an empty list and no row
    // stays changed.
    found = std::move(candidates);
    return true;
}

std::string interruptedRecordsNotice(const std::vector<UpdateRecord>& found) {
    if (found.empty()) return {};
    std::string text = found.size() == 1
                           ? "1 update on record never ended"
                           : std::to_string(found.size()) + " updates on record never ended";
    text += " (a power loss, or the program was killed): ";
    for (std::size_t i = 0; i < found.size(); ++i) {
        const UpdateRecord& record = found[i];
        if (i > 0) text += ", ";
        text += (record.portPath.empty() ? std::string("a unit") : "port " + record.portPath) +
                " at " + utcMinute(record.startedMs);
    }
    return text +
           "; now marked interrupted. Such a unit may wait in its bootloader: plug it "
           "in and run tavrix-update again";
}

bool queryRecords(RecordDatabase& database, const RecordFilter& filter,
                  std::vector<UpdateRecord>& records, std::string& why) {
    records.clear();
    if (!database.handle) {
        why = "the record is not open";
        return false;
    }
    Statement query(database.handle, std::string("SELECT ") + recordColumns + " FROM updates" +
                                         filterClause(filter) +
                                         " ORDER BY started_ms DESC, id DESC");
    if (!query.prepared()) {
        why = failure(database);
        return false;
    }
    bindFilter(query, filter);
    // Ends on SQLITE_DONE when all rows are read. On an error the rows read so far stay in
    // records, so the return value has to be checked before they are used.
    int status = SQLITE_OK;
    while ((status = query.step()) == SQLITE_ROW) records.push_back(readRecord(query));
    if (status == SQLITE_DONE) return true;
    why = failure(database);
    return false;
}

bool summarizeRecords(RecordDatabase& database, const RecordFilter& filter,
                      std::vector<DayCounts>& counts, std::string& why) {
    counts.clear();
    if (!database.handle) {
        why = "the record is not open";
        return false;
    }
    // Whole days as numbers, cheaper per row than SQLite's date(), and in
    // the very words of the index updates_by_day, which then serves the
    // grouping without a sort.
    Statement query(database.handle,
                    std::string("SELECT started_ms / 86400000 AS day, station, count(*), "
                                "sum(result = 'updated'), sum(result = 'not updated'), "
                                "sum(result = 'interrupted'), sum(result = 'writing') FROM "
                                "updates") +
                        filterClause(filter) + " GROUP BY day, station ORDER BY day DESC, station");
    if (!query.prepared()) {
        why = failure(database);
        return false;
    }
    bindFilter(query, filter);
    int status = SQLITE_OK;
    // Each comparison in the SQL is 1 or 0, so its sum counts the matching rows: three updates of
    // which two succeeded give a total of 3 and an updated count of 2. Rows without a station form
    // a group of their own with an empty name.
    while ((status = query.step()) == SQLITE_ROW)
        counts.push_back({utcDay(query.number(0)), query.text(1), query.number(2), query.number(3),
                          query.number(4), query.number(5), query.number(6)});
    if (status == SQLITE_DONE) return true;
    why = failure(database);
    return false;
}

// Gives the oldest rows first. Rows marked interrupted qualify too, since only those still being
// written are held back.
bool readUnsentRecords(RecordDatabase& database, int limit, std::vector<UpdateRecord>& records,
                       std::string& why) {
    records.clear();
    if (!database.handle) {
        why = "the record is not open";
        return false;
    }
    // The very words of the partial index updates_unsent.
    Statement query(database.handle, std::string("SELECT ") + recordColumns +
                                         " FROM updates WHERE line_sent_ms IS NULL AND result "
                                         "<> 'writing' ORDER BY started_ms LIMIT ?1");
    if (!query.prepared()) {
        why = failure(database);
        return false;
    }
    query.bind(1, int64_t{limit});
    int status = SQLITE_OK;
    while ((status = query.step()) == SQLITE_ROW) records.push_back(readRecord(query));
    if (status == SQLITE_DONE) return true;
    why = failure(database);
    return false;
}

bool markRecordsSent(RecordDatabase& database, const std::vector<std::string>& ids, int64_t sentMs,
                     std::string& why) {
    if (!database.handle) {
        why = "the record is not open";
        return false;
    }
    if (!execute(database, "BEGIN IMMEDIATE", why)) return false;
    // All ids are stamped in one transaction, so a failure leaves the whole batch unsent. An id
    // that is not on file matches no row and is no error.
    for (const std::string& id : ids) {
        Statement mark(database.handle, "UPDATE updates SET line_sent_ms = ?2 WHERE id = ?1");
        mark.bind(1, id);
        mark.bind(2, sentMs);
        if (!mark.prepared() || mark.step() != SQLITE_DONE) {
            why = failure(database);
            sqlite3_exec(database.handle, "ROLLBACK", nullptr, nullptr, nullptr);
            return false;
        }
    }
    if (execute(database, "COMMIT", why)) return true;
    sqlite3_exec(database.handle, "ROLLBACK", nullptr, nullptr, nullptr);
    return false;
}

bool countUnsentRecords(RecordDatabase& database, int64_t& count, std::string& why) {
    count = 0;
    if (!database.handle) {
        why = "the record is not open";
        return false;
    }
    // The condition must stay the one readUnsentRecords uses, or the count would disagree with
    // what is sent.
    Statement query(database.handle,
                    "SELECT count(*) FROM updates WHERE line_sent_ms IS NULL AND result <> "
                    "'writing'");
    if (query.prepared() && query.step() == SQLITE_ROW) {
        count = query.number(0);
        return true;
    }
    why = failure(database);
    return false;
}

bool keepLineAddress(RecordDatabase& database, const std::string& address, std::string& why) {
    if (!database.handle) {
        why = "the record is not open";
        return false;
    }
    if (!execute(database, "BEGIN IMMEDIATE", why)) return false;
    // Delete and insert share one transaction, so the table holds a single address afterwards, and
    // a failure in between keeps the earlier one.
    Statement forget(database.handle, "DELETE FROM line_record");
    Statement keep(database.handle, "INSERT INTO line_record (address) VALUES (?1)");
    keep.bind(1, address);
    if (forget.prepared() && forget.step() == SQLITE_DONE && keep.prepared() &&
        keep.step() == SQLITE_DONE && execute(database, "COMMIT", why))
        return true;
    if (why.empty()) why = failure(database);
    sqlite3_exec(database.handle, "ROLLBACK", nullptr, nullptr, nullptr);
    return false;
}

bool readLineAddress(RecordDatabase& database, std::string& address, std::string& why) {
    address.clear();
    if (!database.handle) {
        why = "the record is not open";
        return false;
    }
    Statement query(database.handle, "SELECT address FROM line_record LIMIT 1");
    const int status = query.prepared() ? query.step() : SQLITE_ERROR;
    // No row is a success with an empty address: this file has not been given one. Only an error
    // returns false.
    if (status == SQLITE_ROW) address = query.text(0);
    if (status == SQLITE_ROW || status == SQLITE_DONE) return true;
    why = failure(database);
    return false;
}

}  // namespace tavrix
