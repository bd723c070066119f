// A record that cannot be written: each case says why, in SQLite's words
// and with the file's name, returns at once (or after the bounded busy
// timeout) and never throws.
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/mount.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>

#include "app/record/record_database.h"
#include "record_folder.h"

namespace tavrix {
namespace {

using test::ClosedAtEnd;
using test::RecordFolder;
using test::sampleRecord;

// A small tmpfs of the test's own. Mounting needs CAP_SYS_ADMIN: without
// it, the case is skipped with the reason.
class SmallFilesystem {
public:
    // A failed mount does not throw: it leaves mounted_ false and the system's reason in why_,
    // which the test passes on when it skips. The size option is what makes the disk small enough
    // to fill.
    SmallFilesystem(const std::string& where, const char* size) : where_(where) {
        ::mkdir(where.c_str(), 0700);
        const std::string options = std::string("size=") + size + ",mode=0700";
        if (mount("tmpfs", where.c_str(), "tmpfs", 0, options.c_str()) == 0)
            mounted_ = true;
        else
            why_ = std::string("cannot mount a tmpfs: ") + std::strerror(errno);
    }
    ~SmallFilesystem() {
        // MNT_DETACH takes the mount out of the tree at once, even if a file in it is still open.
        // The object has to be declared after its RecordFolder, so that the mount is gone before
        // the folder is removed.
        if (mounted_) umount2(where_.c_str(), MNT_DETACH);
    }
    SmallFilesystem(const SmallFilesystem&) = delete;
    SmallFilesystem& operator=(const SmallFilesystem&) = delete;
    bool mounted() const { return mounted_; }
    const std::string& why() const { return why_; }
    bool makeReadOnly() {
        // A remount changes the flags of the existing mount and keeps its files. The kernel
        // refuses it while a file there is open for writing, so the database must be closed first.
        return mount("tmpfs", where_.c_str(), "tmpfs", MS_REMOUNT | MS_RDONLY, nullptr) == 0;
    }

private:
    std::string where_;
    bool mounted_ = false;
    std::string why_;
};

TEST(RecordTrouble, AFileThatIsNotSqliteIsRefusedAndKept) {
    RecordFolder folder;
    const std::string path = folder.file("updates.sqlite");
    const std::string text = "PORT SERIAL\n1-1 2012\n";
    // The temporary stream is closed at the end of this statement, so the text is in the file
    // before openRecord reads it.
    std::ofstream(path) << text;
    RecordDatabase database;
    const ClosedAtEnd closing{database};
    std::string why;
    EXPECT_FALSE(openRecord(path, database, why));
    EXPECT_EQ(why, path + ": file is not a database");
    std::ifstream file(path);
    // The file must still hold the same bytes: a file named by mistake may be somebody's data, and
    // creating a schema over it would destroy that.
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(file), {}), text);
    // Nothing opened, so nothing is written either.
    EXPECT_FALSE(beginRecord(database, sampleRecord(), why));
    EXPECT_EQ(why, "the record is not open");
}

TEST(RecordTrouble, ALockedDatabaseGivesUpAfterTheBusyTimeout) {
    RecordFolder folder;
    const std::string path = folder.file("updates.sqlite");
    RecordDatabase database;
    const ClosedAtEnd closing{database};
    std::string why;
    // A short timeout keeps the test quick: the calls that meet the lock give up after about 200
    // ms.
    ASSERT_TRUE(openRecord(path, database, why, {.busyTimeoutMs = 200})) << why;
    sqlite3* holder = nullptr;
    ASSERT_EQ(sqlite3_open(path.c_str(), &holder), SQLITE_OK);
    // An exclusive transaction on a second connection stands for another program that is writing.
    ASSERT_EQ(sqlite3_exec(holder, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr), SQLITE_OK);
    EXPECT_FALSE(beginRecord(database, sampleRecord(), why));
    EXPECT_EQ(why, path + ": database is locked");
    std::vector<UpdateRecord> found;
    // Marking interrupted rows writes as well, so it meets the same lock and must report it.
    EXPECT_FALSE(markInterruptedRecords(database, found, why));
    // Once the other writer lets go, the next update is on record again.
    ASSERT_EQ(sqlite3_exec(holder, "COMMIT", nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close(holder);
    // The same open record is used, so a failed write must not leave it unusable.
    EXPECT_TRUE(beginRecord(database, sampleRecord(), why)) << why;
}

TEST(RecordTrouble, AReadOnlyFolderRefusesTheRecord) {
    RecordFolder folder;
    SmallFilesystem filesystem(folder.file("read-only"), "1m");
    if (!filesystem.mounted()) GTEST_SKIP() << filesystem.why();
    const std::string path = folder.file("read-only/updates.sqlite");
    {
        RecordDatabase database;
        const ClosedAtEnd closing{database};
        std::string why;
        ASSERT_TRUE(openRecord(path, database, why)) << why;
        // The file, its schema and one row are made while writing is still possible, so that a
        // failure after the remount comes from the read-only disk and not from a missing file.
        ASSERT_TRUE(finishRecord(database, sampleRecord(), why)) << why;
        closeRecord(database);
    }
    ASSERT_TRUE(filesystem.makeReadOnly()) << std::strerror(errno);
    RecordDatabase database;
    const ClosedAtEnd closing{database};
    std::string why;
    const bool opened = openRecord(path, database, why);
    // Either step may be the one that refuses; what counts is that no row is begun and that why
    // names the file. rfind with position 0 tests for a prefix.
    const bool begun = opened && beginRecord(database, sampleRecord(), why);
    EXPECT_FALSE(begun);
    EXPECT_EQ(why.rfind(path + ": ", 0), 0u) << why;
    // And a file that is not there yet cannot be made in it.
    const std::string fresh = folder.file("read-only/other.sqlite");
    EXPECT_FALSE(openRecord(fresh, database, why));
    EXPECT_EQ(why, fresh + ": unable to open database file");
}

TEST(RecordTrouble, AFullDiskFailsTheWriteAndKeepsEveryRowBefore) {
    RecordFolder folder;
    SmallFilesystem filesystem(folder.file("small"), "256k");
    if (!filesystem.mounted()) GTEST_SKIP() << filesystem.why();
    const std::string path = folder.file("small/updates.sqlite");
    RecordDatabase database;
    const ClosedAtEnd closing{database};
    std::string why;
    ASSERT_TRUE(openRecord(path, database, why)) << why;
    std::vector<std::string> written;
    bool full = false;
    // 256 KiB hold well under 200 rows with a 2 KiB reason each.
    for (int i = 0; i < 200 && !full; ++i) {
        // Each row has its own id, so every finish adds a row. 200 reasons of 2 KiB come to 400
        // KiB, more than the 256 KiB there are, and the loop ends at the first refusal.
        UpdateRecord record = sampleRecord();
        record.result = resultNotUpdated;
        record.reason = std::string(2048, 'r');
        if (finishRecord(database, record, why))
            written.push_back(record.id);
        else
            full = true;
    }
    // Without this check a disk that never filled would pass the test without having tried
    // anything.
    ASSERT_TRUE(full) << "the small disk never filled";
    EXPECT_EQ(why, path + ": database or disk is full");
    std::vector<UpdateRecord> records;
    // Reading must still work on the full disk. Equal counts show that the refused row left
    // nothing behind and that the rows reported as written are still there.
    ASSERT_TRUE(queryRecords(database, {}, records, why)) << why;
    EXPECT_EQ(records.size(), written.size());
}

}  // namespace
}  // namespace tavrix
