/*
 * Keeps one row for the update under way and hands it to the record keeper. openRunRecorder must
 * come first, as it makes the keeper; recordRunStarts then fills the row, the wrapped ui callbacks
 * begin it and gather the page count and first warning, and recordRunEnds completes it. The mutex
 * guards the row and these values between the callbacks and the start and end calls. A failure to
 * prepare a row is kept as text and told at the run's end.
 */
#include "app/record/run_recorder.h"

#include <utility>

#include "app/record/line_record.h"
#include "app/record/record_place.h"

namespace tavrix {

// True with an empty path means the record is off, not that the lookup failed.
bool recordPathOf(const RecordChoice& choice, std::string& path, std::string& why) {
    path.clear();
    if (choice.off) return true;
    if (!choice.path.empty() && !isLineRecordAddress(choice.path)) {
        path = choice.path;
        return true;
    }
    return defaultRecordPath(path, why);
}

std::string recordLineOf(const RecordChoice& choice) {
    return !choice.off && isLineRecordAddress(choice.path) ? choice.path : std::string();
}

void openRunRecorder(RunRecorder& recorder, const RecordChoice& choice, const std::string& frontEnd,
                     std::string& notice) {
    notice.clear();
    // The old keeper is freed only once it has stopped; otherwise it is left allocated, as its
    // thread may still use it.
    if (recorder.keeper && stopRecordKeeper(*recorder.keeper, recordDeadlineMs)) delete recorder.keeper;
    recorder.keeper = new RecordKeeper;
    recorder.problem.clear();
    recorder.frontEnd = frontEnd;
    recorder.station = choice.stationName;
    recorder.off = choice.off;
    if (choice.off) return;
    recorder.image = recordedImage(choice.imageFile);
    std::string path;
    std::string why;
    if (!recordPathOf(choice, path, why)) {
        recorder.problem = why;
        return;
    }
    // A file that cannot be opened now is tried again at each row.
    startRecordKeeper(*recorder.keeper, path, why, notice);
}

void keepRunRecordWhileWriting(RunRecorder& recorder, UserInterface& ui) {
    ui.showWriting = [&recorder, earlier = std::move(ui.showWriting)](bool writing) {
        if (writing) {
            std::lock_guard<std::mutex> guard(recorder.mutex);
            if (recorder.rowOpen && !recorder.begun) {
                recorder.begun = true;
                keepRecordBegun(*recorder.keeper, recorder.row);
            }
        }
        if (earlier) earlier(writing);
    };
    // The lock is let go before the earlier callback runs, so a slow one does not hold up
    // recordRunStarts or recordRunEnds.
    ui.showProgress = [&recorder, earlier = std::move(ui.showProgress)](unsigned done,
                                                                         unsigned total) {
        {
            std::lock_guard<std::mutex> guard(recorder.mutex);
            recorder.pagesWritten = done;
        }
        if (earlier) earlier(done, total);
    };
    ui.showWarning = [&recorder, earlier = std::move(ui.showWarning)](const char* text) {
        {
            std::lock_guard<std::mutex> guard(recorder.mutex);
            if (recorder.rowOpen && recorder.firstWarning.empty() && text) {
                recorder.firstWarning = text;
                // Trailing spaces go; a text of spaces alone becomes empty and leaves the place to
                // the next warning.
                while (!recorder.firstWarning.empty() && recorder.firstWarning.back() == ' ')
                    recorder.firstWarning.pop_back();
            }
        }
        if (earlier) earlier(text);
    };
}

void recordRunStarts(RunRecorder& recorder, const std::string& portPath, const std::string& serial) {
    std::lock_guard<std::mutex> guard(recorder.mutex);
    recorder.rowOpen = false;
    recorder.begun = false;
    recorder.pagesWritten = 0;
    recorder.firstWarning.clear();
    if (recorder.off || !recorder.problem.empty()) {
        // With a problem the run still counts as open, so that recordRunEnds tells it; with the
        // record off it stays closed and the end is silent.
        recorder.rowOpen = !recorder.off;
        return;
    }
    std::string why;
    RunRecordStart start{recorder.frontEnd, recorder.station, portPath, serial};
    if (!startRunRecord(start, recorder.image, recorder.row, why)) {
        recorder.problem = why;
        recorder.rowOpen = true;
        return;
    }
    recorder.rowOpen = true;
}

std::string recordRunEnds(RunRecorder& recorder, const UpdateEnd& end, const std::string& reason,
                          const std::string& stopName, int deadlineMs) {
    UpdateRecord row;
    {
        std::lock_guard<std::mutex> guard(recorder.mutex);
        if (!recorder.rowOpen) return {};
        // Closed first, so a second call for the same run returns empty and hands over no second
        // row.
        recorder.rowOpen = false;
        if (!recorder.problem.empty()) return notOnRecordText(recorder.problem);
        endRunRecord(recorder.row, end, recorder.pagesWritten,
                     reason.empty() ? recorder.firstWarning : reason);
        recorder.row.stopSignal = stopName;
        // Copied so that the handover to the keeper and the wait below run without the lock.
        row = recorder.row;
    }
    keepRecordFinished(*recorder.keeper, row);
    if (deadlineMs < 0) return {};
    std::string why;
    return waitForRecord(*recorder.keeper, row.id, deadlineMs, why) ? std::string()
                                                                     : notOnRecordText(why);
}

}  // namespace tavrix
