// tavrix_station_bench: what updating units side by side costs. For the
// first 1, 2, 4 and 8 ports of the simulated fleet, `tavrix-update --all`
// is timed from its start to its exit: the batch's wall time beside one
// unit's, and the processor time per unit (the program and its update runs,
// user and system) as a share of one core. The rounds alternate the batch
// sizes, so that a busy spell of the machine does not land on one row.
// Options: --runs N (rounds, median shown), --scenario NAME, --timeout S;
// then the program to run (default: the one this build made).
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "bench/bench_figures.h"
#include "bench/station_batch.h"

namespace {

using namespace tavrix::bench;

constexpr double wallGoalRatio = 1.10;   // eight units within 10 % of one unit's time
constexpr double cpuGoalShare = 0.02;    // at most 2 % of a core per unit
constexpr unsigned unitCounts[] = {1, 2, 4, 8};

struct Options {
    unsigned runs = 3;
    std::string scenario = "fleet";
    double timeoutSeconds = 600;
    std::string program = TAVRIX_UPDATE_PROGRAM;
};

bool parse(int argc, char** argv, Options& options) {
    bool programGiven = false;
    for (int i = 1; i < argc; ++i) {
        const bool hasValue = i + 1 < argc;
        if (!std::strcmp(argv[i], "--runs") && hasValue)
            options.runs = static_cast<unsigned>(std::max(1, std::atoi(argv[++i])));
        else if (!std::strcmp(argv[i], "--scenario") && hasValue)
            options.scenario = argv[++i];
        else if (!std::strcmp(argv[i], "--timeout") && hasValue)
            options.timeoutSeconds = std::max(1.0, std::atof(argv[++i]));
        else if (argv[i][0] != '-' && !programGiven) {
            options.program = argv[i];
            programGiven = true;
        } else
            return false;
    }
    return true;
}

std::vector<std::string> firstPorts(unsigned units) {
    std::vector<std::string> ports;
    for (unsigned i = 1; i <= units; ++i) ports.push_back("1-" + std::to_string(i));
    return ports;
}

// The last few lines of what the program said on standard error.
std::string tail(const std::string& text, unsigned lines) {
    std::size_t begin = text.size();
    while (begin > 0 && text[begin - 1] == '\n') --begin;
    const std::size_t end = begin;
    for (unsigned found = 0; begin > 0; --begin)
        if (text[begin - 1] == '\n' && ++found == lines) break;
    return text.substr(begin, end - begin);
}

// The batches of one size that updated every unit.
struct Row {
    unsigned units = 0;
    std::vector<double> wallSeconds, cpuShares;
};

void printFailure(unsigned units, unsigned run, const StationBatch& batch) {
    std::printf("  %u unit(s), round %u: not every unit was updated: %s\n", units, run,
                batch.failure.c_str());
    std::printf("    last output line: %s\n",
                batch.lastOutputLine.empty() ? "(none)" : batch.lastOutputLine.c_str());
    const std::string errors = tail(batch.errorOutput, 3);
    if (!errors.empty()) std::printf("    standard error ends: %s\n", errors.c_str());
}

void printTable(const std::vector<Row>& rows) {
    std::printf("\n%5s %9s %17s %9s %-7s %12s %-7s\n", "units", "wall s", "fastest..slowest",
                "x 1 unit", "<=1.10", "CPU per unit", "<=2 %");
    const double oneUnit = rows.front().wallSeconds.empty() ? 0 : median(rows.front().wallSeconds);
    for (const Row& row : rows) {
        if (row.wallSeconds.empty()) {
            std::printf("%5u %9s   (no batch updated every unit)\n", row.units, "n/a");
            continue;
        }
        const double wall = median(row.wallSeconds);
        const double share = median(row.cpuShares);
        const auto [fastest, slowest] =
            std::minmax_element(row.wallSeconds.begin(), row.wallSeconds.end());
        char range[40];
        std::snprintf(range, sizeof range, "%.2f..%.2f", *fastest, *slowest);
        char ratio[16] = "n/a";
        const char* ratioVerdict = "";
        if (oneUnit > 0) {
            std::snprintf(ratio, sizeof ratio, "%.3f", wall / oneUnit);
            ratioVerdict = verdict(wall / oneUnit <= wallGoalRatio);
        }
        std::printf("%5u %9.2f %17s %9s %-7s %10.2f %% %-7s\n", row.units, wall, range, ratio,
                    ratioVerdict, 100 * share, verdict(share <= cpuGoalShare));
    }
}

}  // namespace

int main(int argc, char** argv) {
    Options options;
    if (!parse(argc, argv, options)) {
        std::fprintf(stderr,
                     "usage: tavrix_station_bench [--runs N] [--scenario NAME] [--timeout S] "
                     "[PROGRAM]\n");
        return 2;
    }

    std::printf("Tavrix station benchmark\n");
    std::printf("Program %s\n", options.program.c_str());
    std::printf("tavrix-update --all --json --simulate=%s --path 1-1 ... --path 1-N, standard\n"
                "input from /dev/null; %u round(s) of N = 1, 2, 4, 8: medians. CPU per unit is\n"
                "the user and system time of the program and its update runs / N / wall time.\n"
                "Load average at start: %.2f on %u cores.\n\n",
                options.scenario.c_str(), options.runs, loadAverage(),
                std::thread::hardware_concurrency());
    std::fflush(stdout);

    std::vector<Row> rows;
    for (unsigned units : unitCounts) rows.push_back({units, {}, {}});
    bool allUpdated = true;
    for (unsigned run = 1; run <= options.runs; ++run) {
        std::printf("round %u:", run);
        std::fflush(stdout);
        std::vector<std::pair<unsigned, StationBatch>> failures;
        for (Row& row : rows) {
            StationBatch batch = runStationBatch(options.program, options.scenario,
                                                 firstPorts(row.units), options.timeoutSeconds);
            if (!batch.allUpdated) {
                std::printf(" %u: failed", row.units);
                failures.emplace_back(row.units, std::move(batch));
            } else {
                row.wallSeconds.push_back(batch.wallSeconds);
                row.cpuShares.push_back(batch.cpuSeconds / row.units / batch.wallSeconds);
                std::printf(" %u: %.2f s", row.units, batch.wallSeconds);
            }
            std::fflush(stdout);
        }
        std::printf("\n");
        for (const auto& [units, batch] : failures) printFailure(units, run, batch);
        allUpdated = allUpdated && failures.empty();
        // No batch of the round updated its units: more rounds would only repeat it.
        if (failures.size() == rows.size()) break;
    }
    printTable(rows);
    return allUpdated ? 0 : 1;
}
