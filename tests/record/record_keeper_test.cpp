// The keeper writes each row on its own thread: whatever the file does, a
// host hands a row over at once, and learns afterwards whether it is on
// record.
#include <sqlite3.h>

#include <chrono>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "app/record/record_keeper.h"
#include "record_folder.h"

namespace tavrix {
namespace {

using test::ClosedAtEnd;
using test::RecordFolder;
using test::sampleRecord;
using Clock = std::chrono::steady_clock;

std::vector<UpdateRecord> rowsIn(const std::string& path) {
    RecordDatabase database;
    const ClosedAtEnd closing{database};
    std::string why;
    std::vector<UpdateRecord> rows;
    EXPECT_TRUE(openRecord(path, database, why) && queryRecords(database, {}, rows, why)) << why;
    return rows;
}

// Units end on several threads at once: every row lands once, begun then
// finished, and each host hears its own row's fate.
TEST(RecordKeeper, RowsFromManyThreadsAreEachOnRecordOnce) {
    RecordFolder folder;
    const std::string path = folder.file("updates.sqlite");
    RecordKeeper keeper;
    std::string why, notice;
    ASSERT_TRUE(startRecordKeeper(keeper, path, why, notice)) << why;
    EXPECT_TRUE(notice.empty());
    std::vector<std::thread> units;
    std::vector<std::string> fates(8, "unset");
    for (int i = 0; i < 8; ++i)
        units.emplace_back([&keeper, &fates, i] {
            UpdateRecord row = sampleRecord("1-" + std::to_string(i + 1));
            row.result = resultWriting;
            keepRecordBegun(keeper, row);
            row.result = resultUpdated;
            keepRecordFinished(keeper, row);
            std::string fate;
            fates[i] = waitForRecord(keeper, row.id, 60000, fate) ? "" : fate;
        });
    for (std::thread& unit : units) unit.join();
    EXPECT_TRUE(stopRecordKeeper(keeper, 60000));
    for (const std::string& fate : fates) EXPECT_EQ(fate, "");
    const std::vector<UpdateRecord> rows = rowsIn(path);
    ASSERT_EQ(rows.size(), 8u);
    for (const UpdateRecord& row : rows) EXPECT_EQ(row.result, resultUpdated);
}

// Another writer holds the file: the host's hand-over does not wait, the
// row's fate says why, and a row after the file is free is on record.
TEST(RecordKeeper, ALockedFileNeverHoldsTheHostUp) {
    RecordFolder folder;
    const std::string path = folder.file("updates.sqlite");
    RecordKeeper keeper;
    std::string why, notice;
    ASSERT_TRUE(startRecordKeeper(keeper, path, why, notice)) << why;
    sqlite3* holder = nullptr;
    ASSERT_EQ(sqlite3_open(path.c_str(), &holder), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(holder, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr), SQLITE_OK);

    const UpdateRecord blocked = sampleRecord("1-1");
    const auto before = Clock::now();
    keepRecordBegun(keeper, blocked);
    keepRecordFinished(keeper, blocked);
    // The file's busy timeout is 2 s; handing over takes no part of it.
    EXPECT_LT(Clock::now() - before, std::chrono::milliseconds(1000));
    EXPECT_FALSE(waitForRecord(keeper, blocked.id, 60000, why));
    EXPECT_EQ(why, path + ": database is locked");
    const auto fates = takeRecordFates(keeper);
    ASSERT_EQ(fates.size(), 1u);
    EXPECT_EQ(fates.front().first, blocked.id);

    ASSERT_EQ(sqlite3_exec(holder, "COMMIT", nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close(holder);
    const UpdateRecord later = sampleRecord("1-2");
    keepRecordFinished(keeper, later);
    EXPECT_TRUE(waitForRecord(keeper, later.id, 60000, why)) << why;
    EXPECT_TRUE(stopRecordKeeper(keeper, 60000));
    EXPECT_EQ(rowsIn(path).size(), 1u);
}

// A file that is not SQLite at the start: said, and tried again for each
// row, so that a file mended meanwhile takes the next one.
TEST(RecordKeeper, AFileThatCannotBeOpenedIsTriedAgainForEachRow) {
    RecordFolder folder;
    const std::string path = folder.file("updates.sqlite");
    {
        std::FILE* file = std::fopen(path.c_str(), "w");
        ASSERT_NE(file, nullptr);
        std::fputs("not a database, and long enough to be read as a header of one...\n", file);
        std::fclose(file);
    }
    RecordKeeper keeper;
    std::string why, notice;
    EXPECT_FALSE(startRecordKeeper(keeper, path, why, notice));
    EXPECT_EQ(why, path + ": file is not a database");
    const UpdateRecord first = sampleRecord("1-1");
    keepRecordFinished(keeper, first);
    EXPECT_FALSE(waitForRecord(keeper, first.id, 60000, why));
    EXPECT_EQ(why, path + ": file is not a database");
    std::remove(path.c_str());
    const UpdateRecord second = sampleRecord("1-2");
    keepRecordFinished(keeper, second);
    EXPECT_TRUE(waitForRecord(keeper, second.id, 60000, why)) << why;
    EXPECT_TRUE(stopRecordKeeper(keeper, 60000));
}

}  // namespace
}  // namespace tavrix
