#include <unistd.h>

#include <fstream>
#include <sstream>

#include "app/record/record_writer.h"

namespace tavrix {
namespace {

std::string bootId() {
    std::ifstream file("/proc/sys/kernel/random/boot_id");
    std::string id;
    std::getline(file, id);
    return id;
}

// Field 22 of /proc/PID/stat; 0 when the process is not there. The command
// name in parentheses may hold spaces, so the count starts after it.
int64_t processStart(int64_t pid) {
    std::ifstream file("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    const std::size_t close = text.rfind(')');
    if (close == std::string::npos) return 0;
    std::istringstream fields(text.substr(close + 1));
    std::string field;
    for (int index = 3; index <= 22; ++index) {
        if (!(fields >> field)) return 0;
        if (index == 3 && field == "Z") return 0;  // ended, not yet reaped
    }
    return std::stoll(field);
}

}  // namespace

RecordWriter thisRecordWriter() {
    const int64_t pid = getpid();
    return {bootId(), pid, processStart(pid)};
}

std::string thisHostName() {
    char name[256] = {};
    if (gethostname(name, sizeof name - 1) != 0) return {};
    return name;
}

bool recordWriterAlive(const RecordWriter& writer) {
    if (writer.boot.empty() || writer.boot != bootId()) return false;
    return writer.pid > 0 && processStart(writer.pid) == writer.started && writer.started != 0;
}

}  // namespace tavrix
