#pragma once
// Dates as --since and --until take them and as the history shows them:
// UTC, ISO 8601.
#include <cstdint>
#include <string>

namespace tavrix {

// "2027-01-05", "2027-01-05T08:30" or "2027-01-05T08:30:15" (a space may
// stand for the T; a trailing Z is allowed). endOfSpan: the first
// millisecond after the day, minute or second named, for --until. False
// with why.
bool parseRecordDate(const std::string& text, bool endOfSpan, int64_t& ms, std::string& why);

// "2027-01-05T08:30:15.123Z"; empty for 0.
std::string recordTimeText(int64_t ms);

}  // namespace tavrix
