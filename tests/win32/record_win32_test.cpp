// The record on Windows, on real SQLite files under Wine: its place under
// %LOCALAPPDATA% by a wide name, a row's two steps, a file that is not
// SQLite, a locked file and one held unshared, the writer's identity, the keys,
// and --history through tavrix-update.exe beside this test.
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <windows.h>
// After windows.h, which it needs.
#include <shellapi.h>

#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <set>

#include "app/record/image_digest.h"
#include "app/record/record_database.h"
#include "app/record/record_id.h"
#include "app/record/record_place.h"
#include "app/record/record_writer.h"
#include "platform/win32/windows_text.h"

namespace tavrix {
namespace {

using platform::utf8FromWide;
using platform::widenedFromUtf8;

// A fresh folder under the temporary one, named in Cyrillic so that every
// name on the way must be widened, removed with its contents at the end.
class WideFolder {
public:
    WideFolder() {
        wchar_t temp[MAX_PATH];
        GetTempPathW(MAX_PATH, temp);
        path_ = utf8FromWide(temp) + "\xD0\x9F\xD1\x80\xD0\xB8\xD0\xBC\xD0\xB5\xD1\x80-" +
                std::to_string(GetCurrentProcessId()) + "-" + std::to_string(GetTickCount64());
        CreateDirectoryW(widenedFromUtf8(path_).c_str(), nullptr);
    }
    ~WideFolder() {
        std::wstring from = widenedFromUtf8(path_);
        from.push_back(L'\0');  // the list's end
        SHFILEOPSTRUCTW removal{};
        removal.wFunc = FO_DELETE;
        removal.pFrom = from.c_str();
        removal.fFlags = FOF_NO_UI;
        SHFileOperationW(&removal);
    }
    WideFolder(const WideFolder&) = delete;
    WideFolder& operator=(const WideFolder&) = delete;
    const std::string& path() const { return path_; }
    std::string file(const std::string& name) const { return path_ + "\\" + name; }

private:
    std::string path_;
};

struct ClosedAtEnd {
    RecordDatabase& database;
    ~ClosedAtEnd() { closeRecord(database); }
};

UpdateRecord sampleRecord(const std::string& port, int64_t startedMs) {
    UpdateRecord record;
    std::string why;
    newRecordId(record.id, why);
    record.startedMs = startedMs;
    record.endedMs = startedMs + 8'400;
    record.host = thisHostName();
    record.station = "line-3";
    record.programVersion = "1.0.0";
    record.frontEnd = "console";
    record.portPath = port;
    record.serial = "2012";
    record.deviceCode = 0x84;
    record.versionBefore = "1.0";
    record.versionAfter = "1.2";
    record.imageName = "built-in";
    record.imageSha256 = std::string(64, 'a');
    record.imageSize = 12'345;
    record.pagesWritten = 67;
    record.pages = 67;
    record.result = resultUpdated;
    return record;
}

std::string fileText(const std::string& path) {
    std::ifstream file(std::filesystem::path(widenedFromUtf8(path)), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(file), {});
}

// Sets an environment variable for this test's extent (the program started
// inherits it), and puts the old value back.
class ScopedVariable {
public:
    ScopedVariable(const wchar_t* name, const std::string& value) : name_(name) {
        wchar_t old[32768];
        const DWORD length = GetEnvironmentVariableW(name, old, 32768);
        had_ = length > 0 && length < 32768;
        if (had_) old_.assign(old, length);
        SetEnvironmentVariableW(name, widenedFromUtf8(value).c_str());
    }
    ~ScopedVariable() { SetEnvironmentVariableW(name_, had_ ? old_.c_str() : nullptr); }
    ScopedVariable(const ScopedVariable&) = delete;
    ScopedVariable& operator=(const ScopedVariable&) = delete;

private:
    const wchar_t* name_;
    std::wstring old_;
    bool had_ = false;
};

TEST(RecordOnWindows, TheDefaultPlaceIsUnderLocalAppDataAndMadeByTheFirstWrite) {
    WideFolder folder;
    const ScopedVariable localAppData(L"LOCALAPPDATA", folder.file("AppData\\Local"));
    std::string path;
    std::string why;
    ASSERT_TRUE(defaultRecordPath(path, why)) << why;
    EXPECT_EQ(path, folder.file("AppData\\Local\\Tavrix Update\\updates.sqlite"));
    EXPECT_FALSE(recordFileExists(path));

    RecordDatabase database;
    const ClosedAtEnd closing{database};
    ASSERT_TRUE(openRecord(path, database, why)) << why;
    EXPECT_TRUE(recordFileExists(path));
    const UpdateRecord finished = sampleRecord("1-2", 1'799'000'000'000);
    UpdateRecord begun = finished;
    begun.endedMs = 0;
    begun.result = resultWriting;
    ASSERT_TRUE(beginRecord(database, begun, why)) << why;
    std::vector<UpdateRecord> records;
    ASSERT_TRUE(queryRecords(database, {}, records, why)) << why;
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].result, resultWriting);
    // This program is alive: its own row is not taken for an interrupted one.
    std::vector<UpdateRecord> interrupted;
    ASSERT_TRUE(markInterruptedRecords(database, interrupted, why)) << why;
    EXPECT_TRUE(interrupted.empty());

    ASSERT_TRUE(finishRecord(database, finished, why)) << why;
    ASSERT_TRUE(queryRecords(database, {}, records, why)) << why;
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].id, finished.id);
    EXPECT_EQ(records[0].result, resultUpdated);
    EXPECT_EQ(durationMs(records[0]), 8'400);
}

TEST(RecordOnWindows, AFileThatIsNotSqliteIsRefusedAndKept) {
    WideFolder folder;
    const std::string path = folder.file("updates.sqlite");
    const std::string text = "PORT SERIAL\r\n1-1 2012\r\n";
    std::ofstream(std::filesystem::path(widenedFromUtf8(path)), std::ios::binary) << text;
    RecordDatabase database;
    const ClosedAtEnd closing{database};
    std::string why;
    EXPECT_FALSE(openRecord(path, database, why));
    EXPECT_EQ(why, path + ": file is not a database");
    EXPECT_EQ(fileText(path), text);
}

TEST(RecordOnWindows, ALockedFileGivesUpAfterTheBusyTimeoutAndALaterWriteSucceeds) {
    WideFolder folder;
    const std::string path = folder.file("updates.sqlite");
    RecordDatabase database;
    const ClosedAtEnd closing{database};
    std::string why;
    ASSERT_TRUE(openRecord(path, database, why, {.busyTimeoutMs = 200})) << why;
    sqlite3* holder = nullptr;
    ASSERT_EQ(sqlite3_open(path.c_str(), &holder), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(holder, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr), SQLITE_OK);
    EXPECT_FALSE(beginRecord(database, sampleRecord("1-1", 1'799'000'000'000), why));
    EXPECT_EQ(why, path + ": database is locked");
    ASSERT_EQ(sqlite3_exec(holder, "COMMIT", nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close(holder);
    EXPECT_TRUE(beginRecord(database, sampleRecord("1-1", 1'799'000'000'000), why)) << why;
}

// A backup or scanning tool may hold the file open without sharing it.
// (A read-only attribute cannot be shown here: as root, Wine writes the
// file anyway.)
TEST(RecordOnWindows, AFileHeldUnsharedIsRefusedWithItsReasonAndKeepsItsRows) {
    WideFolder folder;
    const std::string path = folder.file("updates.sqlite");
    std::string why;
    {
        RecordDatabase database;
        const ClosedAtEnd closing{database};
        ASSERT_TRUE(openRecord(path, database, why)) << why;
        ASSERT_TRUE(finishRecord(database, sampleRecord("1-1", 1'799'000'000'000), why)) << why;
    }
    const std::wstring wide = widenedFromUtf8(path);
    HANDLE holder = CreateFileW(wide.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(holder, INVALID_HANDLE_VALUE);
    RecordDatabase database;
    const ClosedAtEnd closing{database};
    const bool opened = openRecord(path, database, why);
    EXPECT_FALSE(opened && beginRecord(database, sampleRecord("1-2", 1'799'000'100'000), why));
    EXPECT_EQ(why.rfind(path + ": ", 0), 0u) << why;
    closeRecord(database);
    CloseHandle(holder);
    ASSERT_TRUE(openRecord(path, database, why)) << why;
    std::vector<UpdateRecord> records;
    ASSERT_TRUE(queryRecords(database, {}, records, why)) << why;
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].portPath, "1-1");
}

// This test program again, started suspended: a process that is surely
// there until it is let go, then surely gone.
PROCESS_INFORMATION startSuspendedCopy() {
    wchar_t self[MAX_PATH];
    GetModuleFileNameW(nullptr, self, MAX_PATH);
    std::wstring command = L"\"" + std::wstring(self) + L"\" --gtest_filter=-*";
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    CreateProcessW(self, command.data(), nullptr, nullptr, FALSE, CREATE_SUSPENDED, nullptr,
                   nullptr, &startup, &process);
    return process;
}

TEST(RecordOnWindows, AWriterIsAliveUntilItsProcessEnds) {
    const RecordWriter self = thisRecordWriter();
    EXPECT_FALSE(self.boot.empty());
    EXPECT_EQ(self.pid, static_cast<int64_t>(GetCurrentProcessId()));
    EXPECT_NE(self.started, 0);
    EXPECT_TRUE(recordWriterAlive(self));
    EXPECT_FALSE(recordWriterAlive({self.boot, self.pid, self.started + 1}))
        << "a pid used again by another process";
    EXPECT_FALSE(recordWriterAlive({"windows-boot-1", self.pid, self.started}))
        << "a writer from another boot";

    const PROCESS_INFORMATION process = startSuspendedCopy();
    ASSERT_NE(process.hProcess, nullptr);
    FILETIME created{}, exited{}, kernel{}, user{};
    ASSERT_TRUE(GetProcessTimes(process.hProcess, &created, &exited, &kernel, &user));
    const RecordWriter other{
        self.boot, static_cast<int64_t>(process.dwProcessId),
        static_cast<int64_t>((static_cast<uint64_t>(created.dwHighDateTime) << 32) |
                             created.dwLowDateTime)};
    EXPECT_TRUE(recordWriterAlive(other));
    ResumeThread(process.hThread);
    ASSERT_EQ(WaitForSingleObject(process.hProcess, 60'000), WAIT_OBJECT_0);
    EXPECT_FALSE(recordWriterAlive(other)) << "its process has ended";
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    EXPECT_FALSE(thisHostName().empty());
}

TEST(RecordOnWindows, IdsAreVersion4UuidsAndTheDigestIsSha256) {
    std::set<std::string> ids;
    for (int i = 0; i < 100; ++i) {
        std::string id;
        std::string why;
        ASSERT_TRUE(newRecordId(id, why)) << why;
        ASSERT_EQ(id.size(), 36u);
        EXPECT_EQ(id[14], '4');
        EXPECT_NE(std::string("89ab").find(id[19]), std::string::npos) << id;
        ids.insert(id);
    }
    EXPECT_EQ(ids.size(), 100u);
    const struct {
        std::string bytes;
        const char* sha256;
    } digests[] = {
        {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
        {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
        {std::string(1'000'000, 'a'),
         "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
    };
    for (const auto& digest : digests) {
        std::string hex;
        std::string why;
        ASSERT_TRUE(imageSha256(digest.bytes, hex, why)) << why;
        EXPECT_EQ(hex, digest.sha256) << digest.bytes.size() << " bytes";
    }
}

struct ProgramResult {
    DWORD status = 0;
    std::string out;
    std::string errors;
};

// tavrix-update.exe, beside this test, with its standard output and error
// in files of the folder.
ProgramResult runProgram(const WideFolder& folder, const std::wstring& arguments) {
    wchar_t self[MAX_PATH];
    const DWORD length = GetModuleFileNameW(nullptr, self, MAX_PATH);
    std::wstring program(self, length);
    program = program.substr(0, program.find_last_of(L'\\') + 1) + L"tavrix-update.exe";
    SECURITY_ATTRIBUTES inherited{sizeof inherited, nullptr, TRUE};
    const std::string outPath = folder.file("out.txt");
    const std::string errorPath = folder.file("errors.txt");
    HANDLE out = CreateFileW(widenedFromUtf8(outPath).c_str(), GENERIC_WRITE, FILE_SHARE_READ,
                             &inherited, CREATE_ALWAYS, 0, nullptr);
    HANDLE errors = CreateFileW(widenedFromUtf8(errorPath).c_str(), GENERIC_WRITE, FILE_SHARE_READ,
                                &inherited, CREATE_ALWAYS, 0, nullptr);
    HANDLE input = CreateFileW(L"NUL", GENERIC_READ, 0, &inherited, OPEN_EXISTING, 0, nullptr);
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = input;
    startup.hStdOutput = out;
    startup.hStdError = errors;
    std::wstring command = L"\"" + program + L"\" " + arguments;
    PROCESS_INFORMATION process{};
    ProgramResult result;
    result.status = 255;
    if (CreateProcessW(program.c_str(), command.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr,
                       &startup, &process)) {
        WaitForSingleObject(process.hProcess, 120'000);
        GetExitCodeProcess(process.hProcess, &result.status);
        CloseHandle(process.hThread);
        CloseHandle(process.hProcess);
    } else {
        result.errors = platform::withWindowsError("tavrix-update.exe did not start");
    }
    CloseHandle(out);
    CloseHandle(errors);
    CloseHandle(input);
    result.out = fileText(outPath);
    result.errors += fileText(errorPath);
    return result;
}

TEST(HistoryOnWindows, TheProgramListsTheRecordNewestFirstAndSaysWhatItCannotRead) {
    WideFolder folder;
    const std::string path = folder.file("записи.sqlite");
    std::vector<std::string> ids;
    {
        RecordDatabase database;
        const ClosedAtEnd closing{database};
        std::string why;
        ASSERT_TRUE(openRecord(path, database, why)) << why;
        for (const auto& [port, startedMs] :
             {std::pair{"1-1", 1'799'000'000'000}, std::pair{"1-2", 1'799'000'100'000}}) {
            const UpdateRecord record = sampleRecord(port, startedMs);
            ASSERT_TRUE(finishRecord(database, record, why)) << why;
            ids.insert(ids.begin(), record.id);
        }
    }
    const std::wstring record = L" --record \"" + widenedFromUtf8(path) + L"\"";
    ProgramResult run = runProgram(folder, L"--history --json" + record);
    ASSERT_EQ(run.status, 0u) << run.errors;
    const nlohmann::json listed = nlohmann::json::parse(run.out, nullptr, false);
    ASSERT_TRUE(listed.contains("records")) << run.out;
    ASSERT_EQ(listed["records"].size(), 2u);
    EXPECT_EQ(listed["records"][0]["id"], ids[0]);
    EXPECT_EQ(listed["records"][1]["id"], ids[1]);
    EXPECT_EQ(listed["records"][0]["port_path"], "1-2");

    run = runProgram(folder, L"--history --csv --path 1-1" + record);
    ASSERT_EQ(run.status, 0u) << run.errors;
    EXPECT_NE(run.out.find(ids[1]), std::string::npos) << run.out;
    EXPECT_EQ(run.out.find(ids[0]), std::string::npos) << run.out;

    // No file yet at the default place is an empty history.
    {
        const ScopedVariable localAppData(L"LOCALAPPDATA", folder.file("Local"));
        run = runProgram(folder, L"--history");
    }
    EXPECT_EQ(run.status, 0u) << run.errors;
    EXPECT_NE(run.errors.find("nothing on record yet in " +
                              folder.file("Local\\Tavrix Update\\updates.sqlite")),
              std::string::npos)
        << run.errors;

    const std::string notSqlite = folder.file("notes.sqlite");
    std::ofstream(std::filesystem::path(widenedFromUtf8(notSqlite)), std::ios::binary)
        << "not a database\n";
    run = runProgram(folder, L"--history --record \"" + widenedFromUtf8(notSqlite) + L"\"");
    EXPECT_EQ(run.status, 1u);
    EXPECT_NE(run.errors.find("cannot read the record: " + notSqlite + ": file is not a database"),
              std::string::npos)
        << run.errors;
    EXPECT_EQ(fileText(notSqlite), "not a database\n");
}

}  // namespace
}  // namespace tavrix
