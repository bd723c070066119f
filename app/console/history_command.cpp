#include "app/console/history_command.h"

#include <nlohmann/json.hpp>

#include "app/console/commands.h"
#include "app/host/exit_statuses.h"
#include "app/host/program_messages.h"
#include "app/record/line_record.h"
#include "app/record/record_database.h"
#include "app/record/record_dates.h"
#include "app/record/record_place.h"

namespace tavrix {
namespace {

using Json = nlohmann::ordered_json;

Json textOrNull(const std::string& text) {
    return text.empty() ? Json(nullptr) : Json(text);
}

Json recordJson(const UpdateRecord& r) {
    return Json{{"id", r.id},
                {"started", recordTimeText(r.startedMs)},
                {"ended", textOrNull(recordTimeText(r.endedMs))},
                {"duration_ms", r.endedMs > 0 ? Json(durationMs(r)) : Json(nullptr)},
                {"host", textOrNull(r.host)},
                {"station", textOrNull(r.station)},
                {"program_version", textOrNull(r.programVersion)},
                {"front_end", textOrNull(r.frontEnd)},
                {"port_path", textOrNull(r.portPath)},
                {"serial", textOrNull(r.serial)},
                {"device_code", r.deviceCode >= 0 ? Json(r.deviceCode) : Json(nullptr)},
                {"version_before", textOrNull(r.versionBefore)},
                {"version_after", textOrNull(r.versionAfter)},
                {"image_name", textOrNull(r.imageName)},
                {"image_sha256", textOrNull(r.imageSha256)},
                {"image_size", r.imageSize},
                {"pages_written", r.pagesWritten},
                {"pages", r.pages},
                {"result", r.result},
                {"reason_code", textOrNull(r.reasonCode)},
                {"reason", textOrNull(r.reason)},
                {"end_page", r.endPage >= 0 ? Json(r.endPage) : Json(nullptr)},
                {"stop_signal", textOrNull(r.stopSignal)}};
}

Json countsJson(const DayCounts& c) {
    return Json{
        {"day", c.day},         {"station", textOrNull(c.station)}, {"total", c.total},
        {"updated", c.updated}, {"not_updated", c.notUpdated},      {"interrupted", c.interrupted},
        {"writing", c.writing}};
}

// RFC 4180: a field with a comma, quote or line end is quoted, its quotes doubled.
std::string csvField(const std::string& text) {
    if (text.find_first_of(",\"\r\n") == std::string::npos) return text;
    std::string quoted = "\"";
    for (const char c : text) quoted += c == '"' ? std::string("\"\"") : std::string(1, c);
    return quoted + "\"";
}

std::string csvLine(const std::vector<std::string>& fields) {
    std::string line;
    for (std::size_t i = 0; i < fields.size(); ++i) {
        if (i > 0) line += ',';
        line += csvField(fields[i]);
    }
    return line + "\r\n";
}

std::string numberOrEmpty(int64_t value, bool known) {
    return known ? std::to_string(value) : "";
}

std::string recordsCsv(const std::vector<UpdateRecord>& records) {
    std::string text =
        csvLine({"id",          "started",         "ended",         "duration_ms", "host",
                 "station",     "program_version", "front_end",     "port_path",   "serial",
                 "device_code", "version_before",  "version_after", "image_name",  "image_sha256",
                 "image_size",  "pages_written",   "pages",         "result",      "reason_code",
                 "reason",      "end_page",        "stop_signal"});
    for (const UpdateRecord& r : records)
        text += csvLine({r.id,
                         recordTimeText(r.startedMs),
                         recordTimeText(r.endedMs),
                         numberOrEmpty(durationMs(r), r.endedMs > 0),
                         r.host,
                         r.station,
                         r.programVersion,
                         r.frontEnd,
                         r.portPath,
                         r.serial,
                         numberOrEmpty(r.deviceCode, r.deviceCode >= 0),
                         r.versionBefore,
                         r.versionAfter,
                         r.imageName,
                         r.imageSha256,
                         std::to_string(r.imageSize),
                         std::to_string(r.pagesWritten),
                         std::to_string(r.pages),
                         r.result,
                         r.reasonCode,
                         r.reason,
                         numberOrEmpty(r.endPage, r.endPage >= 0),
                         r.stopSignal});
    return text;
}

std::string countsCsv(const std::vector<DayCounts>& counts) {
    std::string text =
        csvLine({"day", "station", "total", "updated", "not_updated", "interrupted", "writing"});
    for (const DayCounts& c : counts)
        text += csvLine({c.day, c.station, std::to_string(c.total), std::to_string(c.updated),
                         std::to_string(c.notUpdated), std::to_string(c.interrupted),
                         std::to_string(c.writing)});
    return text;
}

std::string padded(std::string text, std::size_t width) {
    if (text.size() < width) text.resize(width, ' ');
    return text + " ";
}

std::string secondsText(int64_t ms) {
    char text[32];
    std::snprintf(text, sizeof text, "%lld.%lld s", static_cast<long long>(ms / 1000),
                  static_cast<long long>(ms % 1000 / 100));
    return text;
}

std::string recordsText(const std::vector<UpdateRecord>& records) {
    std::string text = padded("STARTED (UTC)", 19) + padded("STATION", 12) + padded("PORT", 9) +
                       padded("SERIAL", 10) + padded("VERSION", 13) + padded("TIME", 8) +
                       "RESULT\n";
    for (const UpdateRecord& r : records) {
        std::string version = r.versionBefore.empty() ? "?" : r.versionBefore;
        if (!r.versionAfter.empty()) version += " -> " + r.versionAfter;
        std::string result = r.result;
        if (!r.reasonCode.empty()) result += " (" + r.reasonCode + ")";
        if (r.endPage >= 0 && r.result != resultUpdated)
            result += " at page " + std::to_string(r.endPage);
        if (!r.reason.empty()) result += ": " + r.reason;
        text += padded(recordTimeText(r.startedMs).substr(0, 19), 19) + padded(r.station, 12) +
                padded(r.portPath.empty() ? "-" : r.portPath, 9) + padded(r.serial, 10) +
                padded(version, 13) + padded(r.endedMs > 0 ? secondsText(durationMs(r)) : "-", 8) +
                result + "\n";
    }
    return text;
}

std::string countsText(const std::vector<DayCounts>& counts) {
    std::string text = padded("DAY (UTC)", 10) + padded("STATION", 12) + padded("TOTAL", 7) +
                       padded("UPDATED", 7) + padded("NOT UPDATED", 11) +
                       padded("INTERRUPTED", 11) + "WRITING\n";
    for (const DayCounts& c : counts)
        text += padded(c.day, 10) + padded(c.station, 12) + padded(std::to_string(c.total), 7) +
                padded(std::to_string(c.updated), 7) + padded(std::to_string(c.notUpdated), 11) +
                padded(std::to_string(c.interrupted), 11) + std::to_string(c.writing) + "\n";
    return text;
}

}  // namespace

int showHistory(const CommandLine& options, std::FILE* out, std::FILE* errors) {
    const HistoryOptions& history = options.history;
    std::string why;
    RecordFilter filter;
    if ((!history.since.empty() && !parseRecordDate(history.since, false, filter.sinceMs, why)) ||
        (!history.until.empty() && !parseRecordDate(history.until, true, filter.untilMs, why))) {
        sayMessage(errors, why + "\n" + usageHint);
        return exitUsage;
    }
    filter.portPath = options.portPath;
    filter.result = history.result == "not-updated" ? resultNotUpdated : history.result;
    // A line's address keeps its rows in the default file first.
    std::string path = isLineRecordAddress(options.recordPath) ? std::string() : options.recordPath;
    if (path.empty() && !defaultRecordPath(path, why)) {
        sayMessage(errors, why);
        return exitNotUpdated;
    }
    std::vector<UpdateRecord> records;
    std::vector<DayCounts> counts;
    std::string lineAddress;
    int64_t unsent = 0;
    // Reading makes no file: none yet is an empty history.
    if (recordFileExists(path)) {
        RecordDatabase database;
        if (!openRecord(path, database, why)) {
            sayMessage(errors, "cannot read the record: " + why);
            return exitNotUpdated;
        }
        std::vector<UpdateRecord> interrupted;
        if (markInterruptedRecords(database, interrupted, why) && !interrupted.empty())
            sayMessage(errors, interruptedRecordsNotice(interrupted));
        bool read = history.summary ? summarizeRecords(database, filter, counts, why)
                                    : queryRecords(database, filter, records, why);
        // Only a file that was ever sent to a line's database says what is
        // not there yet; without a line nothing is missing.
        if (read && history.summary && readLineAddress(database, lineAddress, why) &&
            !lineAddress.empty())
            read = countUnsentRecords(database, unsent, why);
        closeRecord(database);
        if (!read) {
            sayMessage(errors, "cannot read the record: " + why);
            return exitNotUpdated;
        }
    } else {
        sayMessage(errors, "nothing on record yet in " + path);
    }
    std::string text;
    if (options.json) {
        Json list = Json::array();
        if (history.summary)
            for (const DayCounts& c : counts) list.push_back(countsJson(c));
        else
            for (const UpdateRecord& r : records) list.push_back(recordJson(r));
        Json document{{history.summary ? "summary" : "records", list}};
        if (!lineAddress.empty()) document["not_on_line_database"] = unsent;
        text = document.dump() + "\n";
    } else if (history.csv) {
        text = history.summary ? countsCsv(counts) : recordsCsv(records);
    } else {
        text = history.summary ? countsText(counts) : recordsText(records);
        if (!lineAddress.empty())
            text += "not yet on the line's database: " + std::to_string(unsent) + "\n";
    }
    return printCommandOutput(text, exitUpdated, out, errors);
}

}  // namespace tavrix
