#pragma once
// One process's records, written by a thread of its own: an update never
// waits on its record (another writer holding the file, a slow or full
// disk). The host hands each row over as its update begins writing and as
// it ends, and asks afterwards, within a deadline, whether the row is on
// record.
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "app/record/record_database.h"
#include "app/record/update_record.h"

namespace tavrix {

struct RecordKeeper {
    std::string path;  // empty: no record is kept (--no-record)
    std::mutex mutex;
    std::condition_variable changed;
    struct Task {
        UpdateRecord record;
        bool finished = false;  // the update's end, else its beginning
    };
    std::deque<Task> tasks;
    // Each finished row's fate: empty once it is on record, else why not.
    std::map<std::string, std::string> fates;
    // Fates not yet taken by takeRecordFates.
    std::vector<std::pair<std::string, std::string>> newFates;
    std::string openProblem;  // why the file could not be opened; empty: open
    bool stopping = false;
    RecordDatabase database;  // the thread's own
    std::thread thread;
};

// Opens path (made with its folders when missing) on the calling thread,
// before any update: rows left "writing" by a writer that is gone become
// "interrupted", and interruptedNotice (empty when none) says so once.
// Then starts the keeper's thread. A file that cannot be opened is no
// failure of the program: false with why, and every record is then tried
// again on the thread, so a locked file freed later still takes them.
bool startRecordKeeper(RecordKeeper& keeper, const std::string& path, std::string& why,
                       std::string& interruptedNotice);
// Lets the thread write what it holds, for at most deadlineMs, then ends
// it. Rows it could not write by then are not on record. False when the
// thread is still busy with the file: it is left to the process's end,
// and the keeper must not be freed.
bool stopRecordKeeper(RecordKeeper& keeper, int deadlineMs);

// Never block on the file: they queue the row for the thread.
void keepRecordBegun(RecordKeeper& keeper, const UpdateRecord& record);
void keepRecordFinished(RecordKeeper& keeper, const UpdateRecord& record);

// Waits at most deadlineMs for the finished row id; true once it is on
// record, else false with why ("the record did not answer within 3 s").
bool waitForRecord(RecordKeeper& keeper, const std::string& id, int deadlineMs, std::string& why);
// The fates of finished rows decided since the last call, for a host that
// never waits (the station): (id, empty or why not).
std::vector<std::pair<std::string, std::string>> takeRecordFates(RecordKeeper& keeper);

}  // namespace tavrix
