// The line's sender over libpq: the local file's finished rows, in batches,
// each one multi-row INSERT that a second send leaves as it was.
#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "app/record/line_connection.h"
#include "app/record/line_record.h"
#include "app/record/line_schema.h"

namespace tavrix {

namespace {

// A full batch binds 200 rows of 23 values, 4600 parameters in one statement. PostgreSQL's
// protocol counts them in 16 bits, at most 65535, so a batch may not grow past 2849 rows while a
// row has 23 columns.
constexpr int batchRows = 200;
// The sender's SQLite connection waits on a unit's write far less than a
// unit would on it.
constexpr int localBusyTimeoutMs = 250;
constexpr int firstBackoffMs = 500;
constexpr int lastBackoffMs = 15000;
// Rows that other programs wrote into the same file (a console beside the
// station) are looked for this often even without a nudge.
constexpr int idleLookMs = 10000;
// A stop waits this long beyond its deadline for a local step to end.
constexpr int stopGraceMs = 1000;

// Must equal the number of names in lineColumns and of values in addRow, which keep one order. A
// value too many in addRow does not compile, but one too few silently leaves an empty Parameter at
// the row's end.
constexpr int columnsPerRow = 23;
constexpr const char* lineColumns =
    "id, started_ms, ended_ms, duration_ms, host, station, program_version, front_end, "
    "port_path, serial, device_code, version_before, version_after, image_name, image_sha256, "
    "image_size, pages_written, pages, result, reason_code, reason, end_page, stop_signal";

using Parameter = std::optional<std::string>;

Parameter textOrNull(const std::string& text) {
    return text.empty() ? Parameter() : Parameter(text);
}

Parameter numberOrNull(int64_t value, bool known) {
    return known ? Parameter(std::to_string(value)) : Parameter();
}

void addRow(const UpdateRecord& r, std::vector<Parameter>& parameters) {
    // id and result go as they are, because the server's columns are NOT NULL. With endedMs at 0
    // neither an end nor a duration is known; in deviceCode and endPage 0 is a real value and only
    // a negative number means not known.
    const Parameter row[columnsPerRow] = {r.id,
                                          std::to_string(r.startedMs),
                                          numberOrNull(r.endedMs, r.endedMs > 0),
                                          numberOrNull(durationMs(r), r.endedMs > 0),
                                          textOrNull(r.host),
                                          textOrNull(r.station),
                                          textOrNull(r.programVersion),
                                          textOrNull(r.frontEnd),
                                          textOrNull(r.portPath),
                                          textOrNull(r.serial),
                                          numberOrNull(r.deviceCode, r.deviceCode >= 0),
                                          textOrNull(r.versionBefore),
                                          textOrNull(r.versionAfter),
                                          textOrNull(r.imageName),
                                          textOrNull(r.imageSha256),
                                          std::to_string(r.imageSize),
                                          std::to_string(r.pagesWritten),
                                          std::to_string(r.pages),
                                          r.result,
                                          textOrNull(r.reasonCode),
                                          textOrNull(r.reason),
                                          numberOrNull(r.endPage, r.endPage >= 0),
                                          textOrNull(r.stopSignal)};
    parameters.insert(parameters.end(), std::begin(row), std::end(row));
}

// rows must be at least 1, since VALUES needs a row to be valid SQL; sendRound returns before this
// call when it has none.
std::string insertSql(std::size_t rows) {
    std::string sql = std::string("INSERT INTO updates (") + lineColumns + ") VALUES ";
    for (std::size_t row = 0; row < rows; ++row) {
        sql += row > 0 ? ", (" : "(";
        for (int column = 1; column <= columnsPerRow; ++column) {
            if (column > 1) sql += ", ";
            // Appended a piece at a time: gcc 12's -Wrestrict misreads "$" + text.
            sql += '$';
            // Numbers run on through the whole batch: the first row takes $1 to $23, the second
            // begins at 1 * 23 + 1 = $24, matching the order in which addRow appends.
            sql += std::to_string(row * columnsPerRow + column);
        }
        sql += ")";
    }
    return sql + " ON CONFLICT (id) DO NOTHING";
}

int64_t nowMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

// One sending's reach: its local file and its connection, kept between
// rounds.
struct Outbox {
    std::string localPath;
    LineAddress address;
    RecordDatabase database;
    LineConnection connection;
    ~Outbox() { closeRecord(database); }
};

// Sends batches until nothing is left; reached says whether the server
// answered.
bool sendRound(Outbox& outbox, const LineBudget& budget, int64_t& sent, bool& reached,
               std::string& why) {
    if (!outbox.database.handle &&
        !openRecord(outbox.localPath, outbox.database, why, RecordOpening{localBusyTimeoutMs}))
        return false;
    for (;;) {
        std::vector<UpdateRecord> rows;
        // No position is kept between batches: markRecordsSent takes the rows out of this query,
        // so the next read begins at the oldest one still unsent. 450 rows go as 200, 200 and 50,
        // and the short batch ends the loop; 400 rows need a third, empty read.
        if (!readUnsentRecords(outbox.database, batchRows, rows, why)) return false;
        // Tested before the connection is opened, so a round with nothing to send does not contact
        // the server and leaves reached false.
        if (rows.empty()) return true;
        if (!outbox.connection.isOpen()) {
            if (!outbox.connection.open(outbox.address, budget, why)) return false;
            reached = true;
            if (!prepareLineSchema(outbox.connection, budget, why)) return false;
        }
        std::vector<Parameter> parameters;
        std::vector<std::string> ids;
        for (const UpdateRecord& row : rows) {
            addRow(row, parameters);
            ids.push_back(row.id);
        }
        if (!outbox.connection.run(insertSql(rows.size()), parameters, budget, why)) return false;
        reached = true;
        // A mark lost here (a crash) only sends the rows again, harmlessly.
        if (!markRecordsSent(outbox.database, ids, nowMs(), why)) return false;
        // Counts rows handed over, including those the server already held and left as they were.
        sent += static_cast<int64_t>(rows.size());
        if (rows.size() < static_cast<std::size_t>(batchRows)) return true;
    }
}

}  // namespace

// Shared by the sender's owner and its thread. The mutex guards the flags, stopBy and status;
// outbox is the thread's alone once it runs, so a long sending needs no lock. hardEnd is atomic
// because a round's budget points at it while stopLineSender may change it.
struct LineSenderState {
    Outbox outbox;
    std::mutex mutex;
    std::condition_variable wake;
    bool nudged = false;
    bool stopping = false;
    bool done = false;
    LineClock::time_point stopBy{};
    std::atomic<LineClock::rep> hardEnd{LineClock::time_point::max().time_since_epoch().count()};
    LineSenderStatus status;
    std::thread thread;
};

namespace {

void sendUntilStopped(const std::shared_ptr<LineSenderState>& state) {
    const LineBudget budget{state->outbox.address.stepMs, &state->hardEnd};
    int backoffMs = 0;
    LineClock::time_point nextTry = LineClock::now();
    for (;;) {
        bool finishing = false;
        {
            std::unique_lock lock(state->mutex);
            // While the server fails, a nudge waits for the backoff: a
            // refusing server is not asked at every unit's end.
            state->wake.wait_until(lock, nextTry, [&] {
                // The first round starts at once, as nextTry is then already reached. Later ones
                // start at nextTry, at a stop, or at a nudge when the last round succeeded.
                return state->stopping || (state->nudged && backoffMs == 0);
            });
            // Cleared before the round, not after it, so that a nudge arriving while rows are
            // being sent still starts another round.
            state->nudged = false;
            finishing = state->stopping;
            // A stop with time left allows one last round; with a deadline of 0 the thread leaves
            // here without sending.
            if (finishing && LineClock::now() >= state->stopBy) break;
        }
        int64_t sent = 0;
        bool reached = false;
        std::string why;
        const bool ok = sendRound(state->outbox, budget, sent, reached, why);
        {
            std::lock_guard lock(state->mutex);
            state->status.sent += sent;
            state->status.reached = reached || (ok && state->outbox.connection.isOpen());
            state->status.trouble = ok ? std::string() : why;
        }
        if (finishing) break;
        // Failures in a row wait 500, 1000, 2000, 4000, 8000 and then 15000 ms, where the clamp
        // holds them; one success brings the wait back to 0 and lets nudges through again.
        backoffMs = ok ? 0 : std::clamp(backoffMs * 2, firstBackoffMs, lastBackoffMs);
        nextTry = LineClock::now() + std::chrono::milliseconds(ok ? idleLookMs : backoffMs);
    }
    // Both are closed before done is set, so a caller that saw the thread end finds the local file
    // released by it.
    state->outbox.connection.close();
    closeRecord(state->outbox.database);
    std::lock_guard lock(state->mutex);
    state->done = true;
    state->status.running = false;
    state->wake.notify_all();
}

}  // namespace

bool checkLineRecordAddress(const std::string& value, std::string& why) {
    LineAddress address;
    return parseLineAddress(value, address, why);
}

bool startLineSender(const std::string& localRecordPath, const std::string& address,
                     LineSender& sender, std::string& why) {
    // The old sender ends first, without a last round, so a failure below leaves the caller with
    // no sender at all rather than the earlier one.
    stopLineSender(sender, 0);
    auto state = std::make_shared<LineSenderState>();
    state->outbox.localPath = localRecordPath;
    if (!parseLineAddress(address, state->outbox.address, why)) return false;
    {
        RecordDatabase database;
        const bool kept =
            openRecord(localRecordPath, database, why) && keepLineAddress(database, address, why);
        closeRecord(database);
        if (!kept) return false;
    }
    // Set before the thread exists: set afterwards, it would need the mutex and could overwrite
    // the false of a thread that had already ended.
    state->status.running = true;
    try {
        state->thread = std::thread(sendUntilStopped, state);
    } catch (const std::system_error& error) {
        why = std::string("cannot start the line's sender: ") + error.what();
        return false;
    }
    sender.state = std::move(state);
    return true;
}

void nudgeLineSender(LineSender& sender) {
    if (!sender.state) return;
    {
        std::lock_guard lock(sender.state->mutex);
        sender.state->nudged = true;
    }
    sender.state->wake.notify_all();
}

void stopLineSender(LineSender& sender, int deadlineMs) {
    const std::shared_ptr<LineSenderState> state = std::move(sender.state);
    sender.state.reset();
    if (!state) return;
    const LineClock::time_point stopBy =
        LineClock::now() + std::chrono::milliseconds(std::max(0, deadlineMs));
    std::unique_lock lock(state->mutex);
    state->stopping = true;
    state->stopBy = stopBy;
    // Reaches a round already under way, whose budget reads this value through its pointer. With a
    // deadline of 3000 ms the wait below gives up after about 4000.
    state->hardEnd = stopBy.time_since_epoch().count();
    state->wake.notify_all();
    const bool ended = state->wake.wait_until(lock, stopBy + std::chrono::milliseconds(stopGraceMs),
                                              [&] { return state->done; });
    lock.unlock();
    // A thread still inside a local step keeps its state alive and ends on
    // its own; the caller does not wait for it.
    if (!state->thread.joinable()) return;
    // A std::thread destroyed while joinable ends the program, so one of the two must happen
    // before the state goes.
    if (ended)
        state->thread.join();
    else
        state->thread.detach();
}

LineSender& LineSender::operator=(LineSender&& other) noexcept {
    if (this != &other) {
        stopLineSender(*this, 0);
        state = std::move(other.state);
    }
    return *this;
}

LineSender::~LineSender() {
    stopLineSender(*this, 0);
}

LineSenderStatus lineSenderStatus(const LineSender& sender) {
    if (!sender.state) return {};
    std::lock_guard lock(sender.state->mutex);
    return sender.state->status;
}

bool sendPendingRecords(const std::string& localRecordPath, const std::string& address,
                        int deadlineMs, int64_t& sent, std::string& why) {
    sent = 0;
    Outbox outbox;
    outbox.localPath = localRecordPath;
    if (!parseLineAddress(address, outbox.address, why)) return false;
    // Fixed once for the whole call, which runs on the caller's thread. After a failure sent still
    // holds the rows of the batches that were delivered and marked before it.
    const std::atomic<LineClock::rep> hardEnd{
        (LineClock::now() + std::chrono::milliseconds(std::max(0, deadlineMs)))
            .time_since_epoch()
            .count()};
    bool reached = false;
    return sendRound(outbox, LineBudget{outbox.address.stepMs, &hardEnd}, sent, reached, why);
}

}  // namespace tavrix
