// Which --record values name the line's database rather than a local file;
// the same in every build, so that a build without libpq can refuse them.
#include "app/record/line_record.h"

namespace tavrix {

bool isLineRecordAddress(const std::string& value) {
    if (value.starts_with("postgresql://") || value.starts_with("postgres://")) return true;
    // A connection string is keyword=value pairs; a file name with '=' in its
    // first word is rare enough, and a path (with '/') before it is a file.
    const std::size_t equals = value.find('=');
    if (equals == std::string::npos || equals == 0) return false;
    std::string keyword = value.substr(0, equals);
    while (!keyword.empty() && (keyword.back() == ' ' || keyword.back() == '\t'))
        keyword.pop_back();
    return !keyword.empty() &&
           keyword.find_first_not_of("abcdefghijklmnopqrstuvwxyz_") == std::string::npos;
}

}  // namespace tavrix
