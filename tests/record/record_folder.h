#pragma once
// A folder of the test's own, removed with everything in it at the end; and
// a record in it ready to be written.
#include <string>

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

// A complete row of a finished update, with a fresh id.
UpdateRecord sampleRecord(const std::string& port = "1-2");

}  // namespace tavrix::test
