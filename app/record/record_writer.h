#pragma once
// Which process wrote a row that is still "writing", so that a program
// starting beside a live one (a station's units, a window beside a console)
// marks as interrupted only the rows whose writer is gone.
#include <cstdint>
#include <string>

namespace tavrix {

struct RecordWriter {
    std::string boot;  // the kernel's boot id: another one means a restart since
    int64_t pid = 0;
    int64_t started = 0;  // the process's start time, so a reused pid is not taken for it
};

RecordWriter thisRecordWriter();
// This machine's name, as the record's host column holds it.
std::string thisHostName();
// Whether that writer is still running on this machine.
bool recordWriterAlive(const RecordWriter& writer);

}  // namespace tavrix
