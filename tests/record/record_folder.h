#pragma once
// A folder of the test's own, removed with everything in it at the end; and
// a record in it ready to be written.
#include <string>

#include "app/record/record_database.h"
#include "app/record/update_record.h"

namespace tavrix::test {

class RecordFolder {
public:
    RecordFolder();
    ~RecordFolder();
    RecordFolder(const RecordFolder&) = delete;
    RecordFolder& operator=(const RecordFolder&) = delete;
    const std::string& path() const { return path_; }
    std::string file(const std::string& name) const { return path_ + "/" + name; }

private:
    std::string path_;
};

// Closes the test's database however the test ends, so that no SQLite
// handle outlives it.
struct ClosedAtEnd {
    RecordDatabase& database;
    ~ClosedAtEnd() { closeRecord(database); }
};

// A complete row of a finished update, with a fresh id.
UpdateRecord sampleRecord(const std::string& port = "1-2");

}  // namespace tavrix::test
