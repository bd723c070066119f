// The history's summary over a million records: how long counting per day
// and station takes, against its goal of 0.5 s. Fills a fresh file through
// the record's own writes (one transaction), then times the summary, cold
// and warm, whole and over the last 30 days.
// Usage: tavrix_history_bench [RECORDS] [FILE]   (FILE is kept when given)
#include <sqlite3.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "app/record/record_database.h"

namespace {

using Clock = std::chrono::steady_clock;

double secondsSince(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

constexpr int64_t dayMs = 86'400'000;
constexpr int64_t firstDayMs = 20'000 * dayMs;

bool fill(tavrix::RecordDatabase& database, long count, std::string& why) {
    std::mt19937_64 random(42);
    const char* results[] = {tavrix::resultUpdated, tavrix::resultUpdated, tavrix::resultUpdated,
                             tavrix::resultNotUpdated, tavrix::resultInterrupted};
    if (sqlite3_exec(database.handle, "BEGIN", nullptr, nullptr, nullptr) != SQLITE_OK)
        return false;
    tavrix::UpdateRecord record;
    record.host = "bench";
    record.programVersion = "1.0.0";
    record.frontEnd = "station";
    record.serial = "2012";
    record.deviceCode = 0x84;
    record.versionBefore = "1.0";
    record.versionAfter = "1.2";
    record.imageName = "built-in";
    record.imageSha256 = std::string(64, 'e');
    record.imageSize = 77'588;
    record.pages = 67;
    for (long i = 0; i < count; ++i) {
        // A year of a line's work: 12 stations, about 2,700 units a day.
        record.id = "bench-" + std::to_string(i);
        record.startedMs = firstDayMs + static_cast<int64_t>(random() % (365 * dayMs));
        record.endedMs = record.startedMs + 8'000 + static_cast<int64_t>(random() % 2'000);
        record.station = "line-" + std::to_string(random() % 12);
        record.portPath = "1-" + std::to_string(1 + random() % 8);
        record.result = results[random() % 5];
        record.pagesWritten = record.result == std::string(tavrix::resultUpdated) ? 67 : 41;
        if (!tavrix::finishRecord(database, record, why)) return false;
    }
    return sqlite3_exec(database.handle, "COMMIT", nullptr, nullptr, nullptr) == SQLITE_OK;
}

double timedSummary(const std::string& path, const tavrix::RecordFilter& filter,
                    std::size_t& rows) {
    tavrix::RecordDatabase database;
    std::string why;
    const Clock::time_point start = Clock::now();
    std::vector<tavrix::DayCounts> counts;
    if (!tavrix::openRecord(path, database, why) ||
        !tavrix::summarizeRecords(database, filter, counts, why)) {
        std::fprintf(stderr, "summary failed: %s\n", why.c_str());
        std::exit(1);
    }
    const double seconds = secondsSince(start);
    tavrix::closeRecord(database);
    rows = counts.size();
    return seconds;
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
    const long count = argc > 1 ? std::atol(argv[1]) : 1'000'000;
    std::string folder;
    std::string path;
    if (argc > 2) {
        path = argv[2];
    } else {
        std::string pattern =
            (std::filesystem::temp_directory_path() / "tavrix-history-XXXXXX").string();
        if (!mkdtemp(pattern.data())) return 1;
        folder = pattern;
        path = folder + "/updates.sqlite";
    }
    tavrix::RecordDatabase database;
    std::string why;
    if (!tavrix::openRecord(path, database, why)) {
        std::fprintf(stderr, "%s\n", why.c_str());
        return 1;
    }
    const Clock::time_point filling = Clock::now();
    if (!fill(database, count, why)) {
        std::fprintf(stderr, "filling failed: %s\n", why.c_str());
        return 1;
    }
    sqlite3_exec(database.handle, "PRAGMA wal_checkpoint(TRUNCATE)", nullptr, nullptr, nullptr);
    tavrix::closeRecord(database);
    std::printf("filled %ld records in %.1f s (%.1f MB)\n", count, secondsSince(filling),
                static_cast<double>(std::filesystem::file_size(path)) / 1e6);

    std::size_t rows = 0;
    const double cold = timedSummary(path, {}, rows);
    std::vector<double> whole;
    for (int run = 0; run < 5; ++run) whole.push_back(timedSummary(path, {}, rows));
    std::printf(
        "summary of all %ld records (%zu day-station rows): first %.3f s, median of 5 "
        "%.3f s; goal 0.5 s\n",
        count, rows, cold, median(whole));
    tavrix::RecordFilter lastMonth;
    lastMonth.sinceMs = firstDayMs + 335 * dayMs;
    std::vector<double> month;
    for (int run = 0; run < 5; ++run) month.push_back(timedSummary(path, lastMonth, rows));
    std::printf("summary of the last 30 days (%zu rows): median of 5 %.3f s\n", rows,
                median(month));
    if (!folder.empty()) std::filesystem::remove_all(folder);
    return median(whole) <= 0.5 ? 0 : 2;
}
