/*
 * Converts between typed UTC dates and milliseconds since 1970. Parsing reads the fields, lets
 * timegm build the time, and writes ms only if both the text's shape and the calendar hold.
 */
#include "app/record/record_dates.h"

#include <cstdio>
#include <ctime>

namespace tavrix {

bool parseRecordDate(const std::string& text, bool endOfSpan, int64_t& ms, std::string& why) {
    int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
    char separator = 0;
    int consumed = 0;
    std::string rest = text;
    if (!rest.empty() && rest.back() == 'Z') rest.pop_back();
    // consumed moves on at each %n, so it shows where matching stopped: 2027-01-05T08:30 gives 6
    // fields and 16 characters, while a colon left dangling after it makes 16 of 17 and is
    // refused.
    int fields = std::sscanf(rest.c_str(), "%4d-%2d-%2d%n%c%2d:%2d%n:%2d%n", &year, &month, &day,
                             &consumed, &separator, &hour, &minute, &consumed, &second, &consumed);
    const bool shape =
        (fields == 3 || ((fields == 6 || fields == 7) && (separator == 'T' || separator == ' '))) &&
        consumed == static_cast<int>(rest.size());
    std::tm parts{};
    parts.tm_year = year - 1900;
    parts.tm_mon = month - 1;
    parts.tm_mday = day;
    parts.tm_hour = hour;
    parts.tm_min = minute;
    parts.tm_sec = second;
    // 08:60 would become 09:00 on the same day, which comparing the day cannot reveal; hence the
    // separate limits on the time.
    const std::time_t seconds = timegm(&parts);
    // timegm normalises 2027-02-30 into March: such a date is refused.
    const bool real = shape && year >= 1970 && parts.tm_mday == day && parts.tm_mon == month - 1 &&
                      hour < 24 && minute < 60 && second < 60;
    if (!real) {
        why = "'" + text + "' is not a date as 2027-01-05 or 2027-01-05T08:30 (UTC)";
        return false;
    }
    // With endOfSpan, 2027-01-05 yields midnight of 2027-01-06, an exclusive bound.
    const int64_t span = fields == 3 ? 86'400 : fields == 6 ? 60 : 1;
    ms = (static_cast<int64_t>(seconds) + (endOfSpan ? span : 0)) * 1000;
    return true;
}

std::string recordTimeText(int64_t ms) {
    if (ms <= 0) return {};
    const std::time_t seconds = static_cast<std::time_t>(ms / 1000);
    std::tm parts{};
    gmtime_r(&seconds, &parts);
    char text[40];
    const std::size_t length = std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S", &parts);
    // Overwrites strftime's terminating null: 1123 ms ends in 01.123Z.
    std::snprintf(text + length, sizeof text - length, ".%03dZ", static_cast<int>(ms % 1000));
    return text;
}

}  // namespace tavrix
