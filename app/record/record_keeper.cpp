/*
 * Runs one worker thread that takes rows from a queue and writes them to the database in the order
 * they were queued. startRecordKeeper opens the file and starts the thread; a queued end leaves a
 * fate, which waitForRecord looks up by id and takeRecordFates hands over in batches.
 * stopRecordKeeper lets the queue drain before joining. The mutex guards queue and fates, and one
 * condition variable signals new work, completed work and stopping.
 */
#include "app/record/record_keeper.h"

#include <chrono>
#include <utility>

namespace tavrix {
namespace {

// Under keeper.mutex; the file is opened lazily after a failed start.
bool ensureOpen(RecordKeeper& keeper, std::unique_lock<std::mutex>& lock, std::string& why) {
    // Tried again for each task while no handle is open. The mutex is released during the open,
    // which may wait on another writer, and the result is put into keeper only once it is held
    // again.
    if (keeper.database.handle) return true;
    lock.unlock();
    RecordDatabase database;
    const bool opened = openRecord(keeper.path, database, why);
    lock.lock();
    if (opened) {
        keeper.database = database;
        keeper.openProblem.clear();
    } else {
        keeper.openProblem = why;
    }
    return opened;
}

// Call with keeper.mutex held. An empty why means the row is on record.
void decideFate(RecordKeeper& keeper, const std::string& id, const std::string& why) {
    keeper.fates[id] = why;
    keeper.newFates.emplace_back(id, why);
}

void keepRecords(RecordKeeper& keeper) {
    std::unique_lock<std::mutex> lock(keeper.mutex);
    for (;;) {
        keeper.changed.wait(lock, [&keeper] { return keeper.stopping || !keeper.tasks.empty(); });
        // The queue is tested rather than stopping, so tasks still queued are written before the
        // thread ends.
        if (keeper.tasks.empty()) break;
        const RecordKeeper::Task task = keeper.tasks.front();
        std::string why;
        bool written = ensureOpen(keeper, lock, why);
        if (written) {
            // The file's work happens unlocked: a host queues and asks meanwhile.
            lock.unlock();
            written = task.finished ? finishRecord(keeper.database, task.record, why)
                                    : beginRecord(keeper.database, task.record, why);
            lock.lock();
        }
        // The task leaves the queue only after its write, so an empty queue tells stopRecordKeeper
        // that no write is in progress.
        keeper.tasks.pop_front();
        // A beginning that failed is made up for by its end, which inserts
        // the whole row; only the end decides.
        if (task.finished) decideFate(keeper, task.record.id, written ? std::string() : why);
        keeper.changed.notify_all();
    }
    closeRecord(keeper.database);
}

}  // namespace

bool startRecordKeeper(RecordKeeper& keeper, const std::string& path, std::string& why,
                       std::string& interruptedNotice) {
    keeper.path = path;
    interruptedNotice.clear();
    bool opened = openRecord(path, keeper.database, why);
    if (opened) {
        std::vector<UpdateRecord> found;
        if (markInterruptedRecords(keeper.database, found, why))
            interruptedNotice = interruptedRecordsNotice(found);
    } else {
        keeper.openProblem = why;
    }
    try {
        // No other thread uses keeper before this, so the members above are set without the mutex.
        keeper.thread = std::thread(keepRecords, std::ref(keeper));
    } catch (const std::system_error&) {
        closeRecord(keeper.database);
        keeper.openProblem = why = "no thread could be started for the record";
        // With an empty path, queue drops rows and waitForRecord answers at once with openProblem.
        keeper.path.clear();
        return false;
    }
    return opened;
}

bool stopRecordKeeper(RecordKeeper& keeper, int deadlineMs) {
    if (!keeper.thread.joinable()) return true;
    std::unique_lock<std::mutex> lock(keeper.mutex);
    keeper.changed.wait_for(lock, std::chrono::milliseconds(deadlineMs),
                            [&keeper] { return keeper.tasks.empty(); });
    if (!keeper.tasks.empty()) {
        // A file that never answers: the rows still queued are left to
        // the thread, which the process's end cuts short.
        keeper.thread.detach();
        return false;
    }
    keeper.stopping = true;
    keeper.changed.notify_all();
    // The thread needs the mutex to wake and leave its loop; joining while holding it would
    // deadlock.
    lock.unlock();
    keeper.thread.join();
    return true;
}

namespace {

void queue(RecordKeeper& keeper, const UpdateRecord& record, bool finished) {
    // Without a running thread nothing would ever take the row out, so it is dropped.
    if (keeper.path.empty() || !keeper.thread.joinable()) return;
    std::lock_guard<std::mutex> guard(keeper.mutex);
    keeper.tasks.push_back({record, finished});
    keeper.changed.notify_all();
}

}  // namespace

void keepRecordBegun(RecordKeeper& keeper, const UpdateRecord& record) {
    queue(keeper, record, false);
}

void keepRecordFinished(RecordKeeper& keeper, const UpdateRecord& record) {
    queue(keeper, record, true);
}

bool waitForRecord(RecordKeeper& keeper, const std::string& id, int deadlineMs, std::string& why) {
    if (keeper.path.empty()) {
        why = keeper.openProblem.empty() ? "no record is kept" : keeper.openProblem;
        return false;
    }
    std::unique_lock<std::mutex> lock(keeper.mutex);
    // Only finished rows get a fate, so waiting for an id whose end was never queued lasts the
    // whole deadline.
    const bool decided = keeper.changed.wait_for(
        lock, std::chrono::milliseconds(deadlineMs),
        [&keeper, &id] { return keeper.fates.count(id) != 0; });
    if (!decided) {
        why = keeper.path + ": the record did not answer within " +
              std::to_string(deadlineMs / 1000) + " s";
        return false;
    }
    // The fate stays in the map, so the same id can be asked for again.
    why = keeper.fates[id];
    return why.empty();
}

std::vector<std::pair<std::string, std::string>> takeRecordFates(RecordKeeper& keeper) {
    std::lock_guard<std::mutex> guard(keeper.mutex);
    // Empties newFates only; waitForRecord still finds these ids in fates.
    return std::exchange(keeper.newFates, {});
}

}  // namespace tavrix
