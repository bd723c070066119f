#pragma once
// The record of one update as its host fills it: what is known before the
// run starts, then how it ended. The console, the windows and the station
// fill theirs here, so that every row means the same.
#include <cstdint>
#include <string>

#include "app/record/reason_code.h"
#include "app/record/update_record.h"

namespace tavrix {

// The image a run writes, as the record names it: computed once.
struct RecordedImage {
    std::string name;    // the file's name without its folder, or "built-in"
    std::string sha256;  // empty when it could not be computed
    int64_t size = 0;
    std::string version;  // empty for an image without version
};

// The image chosen now (image_choice.h); fileName empty: the built-in one.
RecordedImage recordedImage(const std::string& fileName);

struct RunRecordStart {
    std::string frontEnd;  // "console", "window" or "station"
    std::string station;   // --station-name; empty: the host's name
    std::string portPath;
    std::string serial;
};

// A new row for an update that starts now; false with why when no id
// could be had (the row is then not on record).
bool startRunRecord(const RunRecordStart& start, const RecordedImage& image, UpdateRecord& record,
                    std::string& why);

// The row's end: result, reason code, versions, pages and the page where
// it ended, from the run's own report. pagesWritten: as the progress
// counted them. reason: the words the host showed (empty when updated).
void endRunRecord(UpdateRecord& record, const UpdateEnd& end, unsigned pagesWritten,
                  const std::string& reason);

// The milliseconds since 1970, UTC, as the record keeps its times.
int64_t recordNowMs();

// The words every host adds when a row is not on record.
std::string notOnRecordText(const std::string& why);

}  // namespace tavrix
