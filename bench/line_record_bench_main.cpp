// What the line's sender costs a unit: the local record's writes of a unit
// (its row begun, then finished) timed without a sender, beside a sender to
// a live PostgreSQL server, and beside one stuck on a server that never
// answers; each against a unit's update of 8.4 s (goal: at most 1 % more).
// Usage: tavrix_line_record_bench [ROWS]
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "app/record/line_record.h"
#include "tests/record/postgres_server.h"
#include "tests/record/record_folder.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr double unitSeconds = 8.4;

// The slowest unit's record time matters, not the mean: the 99th percentile.
struct Timing {
    double meanMs = 0;
    double slowMs = 0;
};

Timing timeUnits(const std::string& path, int rows, tavrix::LineSender* sender) {
    tavrix::RecordDatabase database;
    std::string why;
    if (!tavrix::openRecord(path, database, why)) {
        std::fprintf(stderr, "%s\n", why.c_str());
        return {};
    }
    std::vector<double> times;
    for (int i = 0; i < rows; ++i) {
        const tavrix::UpdateRecord record = tavrix::test::sampleRecord("1-1");
        const Clock::time_point start = Clock::now();
        tavrix::beginRecord(database, record, why);
        tavrix::finishRecord(database, record, why);
        if (sender) tavrix::nudgeLineSender(*sender);
        times.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
        // Units end some time apart; the sender works in between.
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    tavrix::closeRecord(database);
    std::sort(times.begin(), times.end());
    Timing timing;
    for (const double t : times) timing.meanMs += t / rows;
    timing.slowMs = times[static_cast<std::size_t>(rows * 0.99)];
    return timing;
}

void report(const char* name, const Timing& alone, const Timing& timing) {
    const double extraMs = std::max(0.0, timing.slowMs - alone.slowMs);
    std::printf("%-28s mean %7.3f ms, 99th percentile %7.3f ms: +%.3f ms, %.4f %% of a unit\n",
                name, timing.meanMs, timing.slowMs, extraMs, extraMs / (unitSeconds * 10));
}

}  // namespace

int main(int argc, char** argv) {
    const int rows = argc > 1 ? std::max(100, std::atoi(argv[1])) : 1000;
    tavrix::test::RecordFolder folder;
    std::string why;
    const Timing alone = timeUnits(folder.file("alone.sqlite"), rows, nullptr);
    report("no sender", alone, alone);

    tavrix::test::PostgresServer server;
    std::string ignored;
    if (server.create(why) && server.start(why) &&
        server.query("postgres", "CREATE DATABASE line", ignored, why)) {
        const std::string path = folder.file("live.sqlite");
        tavrix::LineSender sender;
        if (!tavrix::startLineSender(path, server.address("line", "tavrix"), sender, why)) {
            std::fprintf(stderr, "%s\n", why.c_str());
            return 1;
        }
        const Timing live = timeUnits(path, rows, &sender);
        tavrix::stopLineSender(sender, 10000);
        report("sender, live server", alone, live);
    } else {
        std::printf("no PostgreSQL server here (%s): the live case is left out\n", why.c_str());
    }

    const int silent = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    bind(silent, reinterpret_cast<sockaddr*>(&address), size);
    listen(silent, 16);
    getsockname(silent, reinterpret_cast<sockaddr*>(&address), &size);
    const std::string path = folder.file("silent.sqlite");
    tavrix::LineSender sender;
    tavrix::startLineSender(path,
                            "host=127.0.0.1 port=" + std::to_string(ntohs(address.sin_port)) +
                                " dbname=line connect_timeout=60",
                            sender, why);
    const Timing stuck = timeUnits(path, rows, &sender);
    tavrix::stopLineSender(sender, 100);
    close(silent);
    report("sender, server never answers", alone, stuck);
    return 0;
}
