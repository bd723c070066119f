// The record on real SQLite files: a row's two steps, the rows a killed
// writer left, many writers at once, the schema's migration, the default
// place.
#include "app/record/record_database.h"

#include <gtest/gtest.h>
#include <pwd.h>
#include <signal.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <set>

#include "app/record/image_digest.h"
#include "app/record/record_id.h"
#include "app/record/record_place.h"
#include "app/record/record_writer.h"
#include "record_folder.h"

namespace tavrix {
namespace {

using test::ClosedAtEnd;
using test::RecordFolder;
using test::sampleRecord;

// The empty filter asks for all rows. EXPECT is used because gtest's ASSERT returns without a
// value and so cannot stand in a function that returns one; after a failed read the caller's own
// size check stops the test.
std::vector<UpdateRecord> allRecords(RecordDatabase& database) {
    std::vector<UpdateRecord> records;
    std::string why;
    EXPECT_TRUE(queryRecords(database, {}, records, why)) << why;
    return records;
}

TEST(RecordDatabase, BeginsWritingThenFinishesTheSameRow) {
    RecordFolder folder;
    RecordDatabase database;
    // Declared after the folder and the database, so it is destroyed first: the handle is closed
    // while the database object still exists and before the folder is deleted.
    const ClosedAtEnd closing{database};
    std::string why;
    ASSERT_TRUE(openRecord(folder.file("updates.sqlite"), database, why)) << why;
    const UpdateRecord finished = sampleRecord();
    // A copy, so both steps carry the same id; that id is what ties the end to its beginning. The
    // fields reset below are ones a run does not know yet when it starts.
    UpdateRecord begun = finished;
    begun.endedMs = 0;
    begun.versionBefore = "";
    begun.pagesWritten = 0;
    ASSERT_TRUE(beginRecord(database, begun, why)) << why;
    std::vector<UpdateRecord> records = allRecords(database);
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].result, resultWriting);
    EXPECT_EQ(records[0].endedMs, 0);

    ASSERT_TRUE(finishRecord(database, finished, why)) << why;
    records = allRecords(database);
    ASSERT_EQ(records.size(), 1u);
    const UpdateRecord& row = records[0];
    EXPECT_EQ(row.id, finished.id);
    EXPECT_EQ(row.result, resultUpdated);
    // sampleRecord ends 8'400 ms after it starts; the begun row had an end of 0, so this also
    // shows that the second step stored the real end.
    EXPECT_EQ(durationMs(row), 8'400);
    EXPECT_EQ(row.versionBefore, "1.0");
    EXPECT_EQ(row.versionAfter, "1.2");
    EXPECT_EQ(row.deviceCode, 0x84);
    EXPECT_EQ(row.pagesWritten, 67u);
    EXPECT_EQ(row.imageSha256, finished.imageSha256);
    EXPECT_EQ(row.station, "line-3");
    // sampleRecord sets no end page, and -1 is how "none" must come back, since a real page number
    // such as 41 is stored in the same field.
    EXPECT_EQ(row.endPage, -1);
    EXPECT_TRUE(row.reasonCode.empty());
    // The guard closes again at the end of the test, so closeRecord has to accept a record that is
    // already closed.
    closeRecord(database);
}

TEST(RecordDatabase, AnEndWhoseBeginningWasLostIsOneRow) {
    RecordFolder folder;
    RecordDatabase database;
    const ClosedAtEnd closing{database};
    std::string why;
    ASSERT_TRUE(openRecord(folder.file("updates.sqlite"), database, why)) << why;
    UpdateRecord failed = sampleRecord();
    failed.result = resultNotUpdated;
    failed.reasonCode = "crc-mismatch";
    failed.endPage = 41;
    ASSERT_TRUE(finishRecord(database, failed, why)) << why;
    // The same end is written twice under one id. The second call must succeed and leave one row,
    // so a caller may repeat a finish without doubling the count.
    ASSERT_TRUE(finishRecord(database, failed, why)) << why;
    const std::vector<UpdateRecord> records = allRecords(database);
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].reasonCode, "crc-mismatch");
    EXPECT_EQ(records[0].endPage, 41);
    // A beginning that comes second never overwrites an end.
    EXPECT_FALSE(beginRecord(database, failed, why));
    EXPECT_EQ(allRecords(database)[0].result, resultNotUpdated);
}

TEST(RecordDatabase, HistoryFiltersAndCountsPerDayAndStation) {
    RecordFolder folder;
    RecordDatabase database;
    const ClosedAtEnd closing{database};
    std::string why;
    ASSERT_TRUE(openRecord(folder.file("updates.sqlite"), database, why)) << why;
    // One day in milliseconds: 24 * 60 * 60 * 1000. Day numbers times this give times counted from
    // 1970-01-01 UTC.
    constexpr int64_t day = 86'400'000;
    struct Row {
        int64_t started;
        const char* station;
        const char* port;
        const char* result;
    };
    const Row rows[] = {
        {20'000 * day + 1, "line-1", "1-1", resultUpdated},
        {20'000 * day + 2, "line-1", "1-2", resultNotUpdated},
        {20'000 * day + 3, "line-2", "1-1", resultUpdated},
        {20'001 * day + 5, "line-1", "1-1", resultInterrupted},
    };
    for (const Row& row : rows) {
        // Each sample has a fresh id, so the four finishes make four rows although no beginning
        // was written for them.
        UpdateRecord record = sampleRecord(row.port);
        record.startedMs = row.started;
        record.endedMs = row.started + 10;
        record.station = row.station;
        record.result = row.result;
        ASSERT_TRUE(finishRecord(database, record, why)) << why;
    }
    std::vector<UpdateRecord> records = allRecords(database);
    ASSERT_EQ(records.size(), 4u);
    EXPECT_EQ(records.front().startedMs, rows[3].started);  // newest first
    EXPECT_EQ(records.back().startedMs, rows[0].started);

    // The start time drops row 0 (20'000 * day + 1), the end time drops row 3 on the next day, and
    // the port drops row 1 on 1-2. Row 2 on line-2 is left. The empty result sets no condition.
    ASSERT_TRUE(queryRecords(
        database,
        {.sinceMs = 20'000 * day + 2, .untilMs = 20'001 * day, .portPath = "1-1", .result = ""},
        records, why));
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].station, "line-2");

    std::vector<DayCounts> counts;
    ASSERT_TRUE(summarizeRecords(database, {}, counts, why)) << why;
    // Four rows make three groups: day 20'001 on line-1, then day 20'000 on line-1 with two rows
    // and on line-2 with one. The newest day comes first, and within a day the stations go by
    // name.
    ASSERT_EQ(counts.size(), 3u);
    // Day 20'001 after 1970-01-01 is 2024-10-05. The rows start 1 to 5 ms after midnight UTC, so
    // days cut by a local clock west of Greenwich would give the date before.
    EXPECT_EQ(counts[0].day, "2024-10-05");
    EXPECT_EQ(counts[0].interrupted, 1);
    EXPECT_EQ(counts[1].day, "2024-10-04");
    EXPECT_EQ(counts[1].station, "line-1");
    EXPECT_EQ(counts[1].total, 2);
    EXPECT_EQ(counts[1].updated, 1);
    EXPECT_EQ(counts[1].notUpdated, 1);
    EXPECT_EQ(counts[2].station, "line-2");
}

// A writer stands for a program that was killed between the two steps.
TEST(RecordDatabase, ARowWhoseWriterWasKilledIsMarkedInterruptedOnce) {
    RecordFolder folder;
    const std::string path = folder.file("updates.sqlite");
    UpdateRecord killed = sampleRecord("1-3");
    // The sample's "bench-host" is replaced by this machine's name, here and in the live row
    // below, so the two rows agree on the host and differ in whether their writer still runs.
    killed.host = thisHostName();
    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    // The fork comes before this process opens the database: an SQLite connection must not be
    // carried across a fork, so each process opens its own.
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        RecordDatabase database;
        const ClosedAtEnd closing{database};
        std::string why;
        const bool begun = openRecord(path, database, why) && beginRecord(database, killed, why);
        const char mark = begun ? 'y' : 'n';
        // The byte tells the parent that the row is in the file, or that it could not be written.
        // Without it the kill could come before the beginning was stored, and there would be
        // nothing to mark.
        if (write(ready[1], &mark, 1) != 1) _exit(2);
        alarm(60);  // never outlives a test that failed before its kill
        pause();
        // _exit skips the destructors. A normal return from the child would run RecordFolder's and
        // delete the folder the parent is still using.
        _exit(0);
    }
    char mark = 0;
    // Blocks until the child has reported, so the kill below falls between the row's two steps.
    ASSERT_EQ(read(ready[0], &mark, 1), 1);
    ASSERT_EQ(mark, 'y');
    kill(child, SIGKILL);
    // Killed and not yet reaped counts as gone too; reaped here so no
    // zombie outlives the test.
    int status = 0;
    waitpid(child, &status, 0);

    RecordDatabase database;

    const ClosedAtEnd closing{database};
    std::string why;
    ASSERT_TRUE(openRecord(path, database, why)) << why;
    // This process's own row is being written: it is left alone.
    UpdateRecord live = sampleRecord("1-4");
    live.host = thisHostName();
    ASSERT_TRUE(beginRecord(database, live, why)) << why;

    std::vector<UpdateRecord> found;
    // Two rows are in the writing state now, and the one whose process is gone must be the one
    // found.
    ASSERT_TRUE(markInterruptedRecords(database, found, why)) << why;
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].id, killed.id);
    EXPECT_EQ(found[0].result, resultInterrupted);
    // The notice is read by a person at the bench, so it has to name the port and say what to do
    // next.
    const std::string notice = interruptedRecordsNotice(found);
    EXPECT_NE(notice.find("port 1-3"), std::string::npos) << notice;
    EXPECT_NE(notice.find("run tavrix-update again"), std::string::npos) << notice;

    for (const UpdateRecord& record : allRecords(database))
        EXPECT_EQ(record.result, record.id == live.id ? resultWriting : resultInterrupted);
    // The killed row is no longer in the writing state, so a second pass finds nothing. It also
    // has to empty found, which still holds the row of the first pass.
    ASSERT_TRUE(markInterruptedRecords(database, found, why)) << why;
    EXPECT_TRUE(found.empty());
    close(ready[0]);
    close(ready[1]);
}

TEST(RecordDatabase, TwoProcessesWritingAtOnceLoseAndDoubleNothing) {
    RecordFolder folder;
    const std::string path = folder.file("updates.sqlite");
    constexpr int perWriter = 150;
    std::vector<pid_t> writers;
    // Both children are forked before this process opens the file. They also race to create it, so
    // making the schema is part of what is tested.
    for (int writer = 0; writer < 2; ++writer) {
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child != 0) {
            writers.push_back(child);
            continue;
        }
        RecordDatabase database;
        const ClosedAtEnd closing{database};
        std::string why;
        // A failed open counts as perWriter failures, which skips the loop and makes the exit
        // status 1.
        int failures = openRecord(path, database, why) ? 0 : perWriter;
        // Stops at the first failure, as one is enough to fail the test. The reason in why stays
        // in the child; the parent sees just the exit status.
        for (int i = 0; failures == 0 && i < perWriter; ++i) {
            UpdateRecord record = sampleRecord("1-" + std::to_string(writer + 1));
            if (!beginRecord(database, record, why) || !finishRecord(database, record, why))
                ++failures;
        }
        // Needed by hand, because _exit below does not run the guard's destructor.
        closeRecord(database);
        _exit(failures == 0 ? 0 : 1);
    }
    for (const pid_t child : writers) {
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        // WIFEXITED comes first because WEXITSTATUS means something only for a normal exit; a
        // child that died from a signal fails here too.
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    RecordDatabase database;
    const ClosedAtEnd closing{database};
    std::string why;
    ASSERT_TRUE(openRecord(path, database, why)) << why;
    const std::vector<UpdateRecord> records = allRecords(database);
    std::set<std::string> ids;
    for (const UpdateRecord& record : records) {
        ids.insert(record.id);
        EXPECT_EQ(record.result, resultUpdated);
    }
    // Two writers of 150 rows make 300. The row count shows that none was lost, the count of
    // distinct ids that none was doubled, and the result checked in the loop that no row stopped
    // at its first step.
    EXPECT_EQ(records.size(), 2u * perWriter);
    EXPECT_EQ(ids.size(), 2u * perWriter);
}

TEST(RecordDatabase, AFileOfTheFirstSchemaIsMigratedWithItsRows) {
    RecordFolder folder;
    const std::string path = folder.file("updates.sqlite");
    // The file is made with SQLite directly, since openRecord would create the current schema and
    // leave nothing to migrate.
    sqlite3* raw = nullptr;
    ASSERT_EQ(sqlite3_open(path.c_str(), &raw), SQLITE_OK);
    // The first version's table, as the first program wrote it.
    const char* firstVersion =
        "CREATE TABLE updates (id TEXT PRIMARY KEY NOT NULL, started_ms INTEGER NOT NULL, "
        "ended_ms INTEGER, duration_ms INTEGER, host TEXT, station TEXT, program_version TEXT, "
        "front_end TEXT, port_path TEXT, serial TEXT, device_code INTEGER, version_before TEXT, "
        "version_after TEXT, image_name TEXT, image_sha256 TEXT, image_size INTEGER, "
        "pages_written INTEGER, pages INTEGER, result TEXT NOT NULL, reason_code TEXT, reason "
        "TEXT, end_page INTEGER, stop_signal TEXT);"
        "INSERT INTO updates (id, started_ms, result, port_path) VALUES ('old', 5, 'updated', "
        "'1-9');"
        "PRAGMA user_version = 1;";
    ASSERT_EQ(sqlite3_exec(raw, firstVersion, nullptr, nullptr, nullptr), SQLITE_OK);
    // Closed before openRecord, so the migration does not meet a second connection of this test.
    sqlite3_close(raw);

    RecordDatabase database;

    const ClosedAtEnd closing{database};
    std::string why;
    ASSERT_TRUE(openRecord(path, database, why)) << why;
    std::vector<UpdateRecord> records = allRecords(database);
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].portPath, "1-9");
    // A row from before the line's record waits to be sent like any other.
    int64_t unsent = 0;
    ASSERT_TRUE(countUnsentRecords(database, unsent, why)) << why;
    EXPECT_EQ(unsent, 1);
    // A write and a search for interrupted rows after the migration show that the table works with
    // the current statements, beyond the old row being readable.
    ASSERT_TRUE(beginRecord(database, sampleRecord(), why)) << why;
    std::vector<UpdateRecord> found;
    EXPECT_TRUE(markInterruptedRecords(database, found, why)) << why;
    // Closed here and not left to the guard, because the file is opened directly below and its
    // version is changed.
    closeRecord(database);

    ASSERT_EQ(sqlite3_open(path.c_str(), &raw), SQLITE_OK);
    sqlite3_stmt* version = nullptr;
    ASSERT_EQ(sqlite3_prepare_v2(raw, "PRAGMA user_version", -1, &version, nullptr), SQLITE_OK);
    ASSERT_EQ(sqlite3_step(version), SQLITE_ROW);
    EXPECT_EQ(sqlite3_column_int(version, 0), recordSchemaVersion);
    // Has to come before sqlite3_close, which refuses with SQLITE_BUSY while a statement is not
    // finalized and would leave the handle open.
    sqlite3_finalize(version);
    // A program that meets a schema newer than its own leaves the file be.
    ASSERT_EQ(sqlite3_exec(raw, "PRAGMA user_version = 99", nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close(raw);
    // The same RecordDatabase is used again after its close. The refusal must name the version
    // found, 99, so the reader knows that the program is the older side.
    EXPECT_FALSE(openRecord(path, database, why));
    EXPECT_NE(why.find("version 99, newer than this program's"), std::string::npos) << why;
}

TEST(RecordDatabase, TheOutboxHoldsFinishedRowsUntilTheyAreMarkedSent) {
    RecordFolder folder;
    RecordDatabase database;
    const ClosedAtEnd closing{database};
    std::string why;
    ASSERT_TRUE(openRecord(folder.file("updates.sqlite"), database, why)) << why;
    UpdateRecord writing = sampleRecord("1-1");
    // By start time the order is older, newer, writing, each one second apart. The finishes below
    // store newer before older, so a list in the order of writing would fail the check.
    writing.startedMs += 1000;
    UpdateRecord older = sampleRecord("1-2");
    older.startedMs -= 1000;
    const UpdateRecord newer = sampleRecord("1-3");
    ASSERT_TRUE(beginRecord(database, writing, why)) << why;
    ASSERT_TRUE(finishRecord(database, newer, why)) << why;
    ASSERT_TRUE(finishRecord(database, older, why)) << why;

    // A row still being written is never sent; the oldest goes first.
    std::vector<UpdateRecord> unsent;
    ASSERT_TRUE(readUnsentRecords(database, 10, unsent, why)) << why;
    ASSERT_EQ(unsent.size(), 2u);
    EXPECT_EQ(unsent[0].id, older.id);
    // Starts at -1, a value no count can have, so a call that succeeds without setting it is
    // noticed.
    int64_t count = -1;
    ASSERT_TRUE(countUnsentRecords(database, count, why)) << why;
    EXPECT_EQ(count, 2);

    ASSERT_TRUE(markRecordsSent(database, {older.id}, 1'800'000'000'000, why)) << why;
    // With older sent and this row finished, newer and writing are waiting. The limit of 1 must
    // give newer, which started a second earlier, while the count ignores the limit and stays 2.
    ASSERT_TRUE(finishRecord(database, writing, why)) << why;
    ASSERT_TRUE(readUnsentRecords(database, 1, unsent, why)) << why;
    ASSERT_EQ(unsent.size(), 1u);
    EXPECT_EQ(unsent[0].id, newer.id);
    ASSERT_TRUE(countUnsentRecords(database, count, why)) << why;
    EXPECT_EQ(count, 2);

    std::string address;
    // No address kept yet is not a failure: the call succeeds with an empty string.
    ASSERT_TRUE(readLineAddress(database, address, why)) << why;
    EXPECT_EQ(address, "");
    ASSERT_TRUE(keepLineAddress(database, "service=one", why)) << why;
    // The second address replaces the first; there is one address, not a list.
    ASSERT_TRUE(keepLineAddress(database, "service=two", why)) << why;
    ASSERT_TRUE(readLineAddress(database, address, why)) << why;
    EXPECT_EQ(address, "service=two");
}

TEST(RecordPlace, FollowsTheServiceThenXdgThenHome) {
    // Without HOME, the account's own home (a chroot, a bare environment).
    const passwd* account = getpwuid(getuid());
    ASSERT_NE(account, nullptr);
    const std::string accountPlace =
        std::string(account->pw_dir) + "/.local/state/tavrix-update/updates.sqlite";
    struct Case {
        const char* stateDirectory;
        const char* xdgStateHome;
        const char* home;
        const char* expected;  // nullptr: no place
    };
    // Each row leaves out or spoils the source that would have won, down to an environment with
    // none of the three. STATE_DIRECTORY may hold several folders separated by colons, of which
    // the first counts, and it takes the file directly, with no tavrix-update folder below it.
    const Case cases[] = {
        {"/var/lib/tavrix-station", "/x", "/h", "/var/lib/tavrix-station/updates.sqlite"},
        {"/var/lib/a:/var/lib/b", nullptr, "/h", "/var/lib/a/updates.sqlite"},
        {nullptr, "/x/state", "/h", "/x/state/tavrix-update/updates.sqlite"},
        // A relative XDG_STATE_HOME is ignored, as the base directory rules say.
        {nullptr, "relative", "/h", "/h/.local/state/tavrix-update/updates.sqlite"},
        {nullptr, nullptr, "/h", "/h/.local/state/tavrix-update/updates.sqlite"},
        {nullptr, nullptr, nullptr, accountPlace.c_str()},
    };
    // A null value removes the variable, which differs from setting it to an empty string.
    const auto set = [](const char* name, const char* value) {
        if (value)
            setenv(name, value, 1);
        else
            unsetenv(name);
    };
    const char* savedHome = std::getenv("HOME");
    // Copied before the loop, because the setenv calls may make the pointer from getenv invalid.
    // Afterwards savedHome serves just to tell whether HOME was set at all.
    const std::string home = savedHome ? savedHome : "";
    for (const Case& c : cases) {
        set("STATE_DIRECTORY", c.stateDirectory);
        set("XDG_STATE_HOME", c.xdgStateHome);
        set("HOME", c.home);
        std::string path;
        std::string why;
        const bool found = defaultRecordPath(path, why);
        EXPECT_EQ(found, c.expected != nullptr);
        if (c.expected)
            EXPECT_EQ(path, c.expected);
        else
            EXPECT_NE(why.find("--record PATH"), std::string::npos) << why;
    }
    unsetenv("STATE_DIRECTORY");
    unsetenv("XDG_STATE_HOME");
    set("HOME", savedHome ? home.c_str() : nullptr);
}

TEST(RecordPlace, MissingFoldersAreMadePrivate) {
    RecordFolder folder;
    RecordDatabase database;
    const ClosedAtEnd closing{database};
    std::string why;
    ASSERT_TRUE(openRecord(folder.file("state/tavrix-update/updates.sqlite"), database, why))
        << why;
    // Both levels are missing at the start, so both must be made, and each must be closed to the
    // group and to others, not just the innermost.
    for (const char* made : {"state", "state/tavrix-update"}) {
        struct stat status {};
        ASSERT_EQ(stat(folder.file(made).c_str(), &status), 0);
        EXPECT_EQ(status.st_mode & 0777, 0700u) << made;
    }
}

TEST(RecordKeys, IdsAreVersion4UuidsAndTheDigestIsSha256) {
    std::set<std::string> ids;
    std::string why;
    for (int i = 0; i < 1000; ++i) {
        std::string id;
        ASSERT_TRUE(newRecordId(id, why)) << why;
        // 32 hex digits and 4 hyphens.
        ASSERT_EQ(id.size(), 36u);
        // In the 8-4-4-4-12 layout the third group starts at index 8 + 1 + 4 + 1 = 14 and opens
        // with the version digit. The fourth starts at 19; its top two bits are fixed to 10, which
        // leaves 8, 9, a or b.
        EXPECT_EQ(id[14], '4');
        EXPECT_NE(std::string("89ab").find(id[19]), std::string::npos) << id;
        ids.insert(id);
    }
    EXPECT_EQ(ids.size(), 1000u);
    std::string hex;
    ASSERT_TRUE(imageSha256("abc", hex, why)) << why;
    // The well-known SHA-256 test value for "abc". It also fixes the form of the digest: lowercase
    // hex without separators.
    EXPECT_EQ(hex, "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
}

}  // namespace
}  // namespace tavrix
