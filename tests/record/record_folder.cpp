/*
 * Gives each record test a fresh temporary folder that goes away with its object, and a filled-in
 * record to write there. The rest of the record is fixed, so tests can compare against known
 * values.
 */
#include "record_folder.h"

#include <stdlib.h>

#include <filesystem>

#include "app/record/record_id.h"

namespace tavrix::test {

RecordFolder::RecordFolder() {
    std::string pattern =
        (std::filesystem::temp_directory_path() / "tavrix-record-XXXXXX").string();
    // mkdtemp replaces the X's in place, so the string needs a writable buffer. On failure path_
    // stays empty, and the destructor then removes nothing.
    if (mkdtemp(pattern.data())) path_ = pattern;
}

RecordFolder::~RecordFolder() {
    std::error_code ignored;
    // The error_code overload reports failure without throwing, as a destructor must.
    if (!path_.empty()) std::filesystem::remove_all(path_, ignored);
}

UpdateRecord sampleRecord(const std::string& port) {
    UpdateRecord record;
    std::string why;
    newRecordId(record.id, why);
    record.startedMs = 1'799'000'000'000;
    record.endedMs = record.startedMs + 8'400;
    record.host = "bench-host";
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

}  // namespace tavrix::test
