#pragma once
// The record as a host that runs its updates in its own process keeps it
// (the console, the windows): one keeper for the process, and one row for
// the update under way, begun as its writing begins.
#include <mutex>
#include <string>

#include "app/record/record_keeper.h"
#include "app/record/run_record.h"
#include "device/services.h"

namespace tavrix {

// What the command line says about the record.
struct RecordChoice {
    bool off = false;         // --no-record
    std::string path;         // --record PATH or a line's address; empty: the default place
    std::string stationName;  // --station-name; empty: the host's name
    std::string imageFile;    // --image FILE; empty: the built-in image
};

// The file a choice names: empty with off; the default place when --record
// names a line's database, whose rows go to the local file first. False
// with why when no default place can be found.
bool recordPathOf(const RecordChoice& choice, std::string& path, std::string& why);
// The line's database a choice names; empty: none.
std::string recordLineOf(const RecordChoice& choice);

struct RunRecorder {
    // Its thread may outlive main: never freed while busy.
    RecordKeeper* keeper = nullptr;
    bool off = true;
    std::string problem;  // why nothing can be recorded at all; empty: none
    std::string frontEnd;
    std::string station;
    RecordedImage image;
    std::mutex mutex;
    UpdateRecord row;
    bool rowOpen = false;  // a run is under way and has its row
    bool begun = false;    // its writing began
    unsigned pagesWritten = 0;
    std::string firstWarning;  // the run's first warning: a window's reason
};

// Before the first update (again when the choice changes): opens the record (notice: what a row left
// "writing" by a writer that is gone says, once; empty when none).
void openRunRecorder(RunRecorder& recorder, const RecordChoice& choice, const std::string& frontEnd,
                     std::string& notice);
// Wraps ui.showWriting, ui.showProgress and ui.showWarning: the row is
// begun as the writing begins, counts the pages written and keeps the
// first warning. Once per ui.
void keepRunRecordWhileWriting(RunRecorder& recorder, UserInterface& ui);
// Right before a run starts.
void recordRunStarts(RunRecorder& recorder, const std::string& portPath, const std::string& serial);
// The run's end. Waits at most deadlineMs for the row to be on record;
// returns empty when it is, else "not on record: why". Nothing when no row
// is open (an end already recorded) or the record is off. A negative
// deadline never waits (a window's run, ended under the run's lock): it
// returns only what is known at once. An empty reason is the run's first
// warning.
std::string recordRunEnds(RunRecorder& recorder, const UpdateEnd& end, const std::string& reason,
                          const std::string& stopName, int deadlineMs);

// How long a host waits for its row at an update's end.
constexpr int recordDeadlineMs = 3000;

}  // namespace tavrix
