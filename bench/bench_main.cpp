// tavrix_bench: the update's wall time against its lower bound and its
// processor share, with the queue check spinning and waiting, and the image
// load beside python3-intelhex. Options: --runs N (updates per row, median
// shown), --loads N (image loads timed), --scenario NAME, --image-only.
// TAVRIX_BENCH_TRACE=1 in the environment lists every request's excess.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "bench/bench_figures.h"
#include "bench/image_load_timing.h"
#include "bench/realistic_device.h"
#include "bench/update_timing.h"
#include "device/protocol.h"

namespace {

using namespace tavrix;
using namespace tavrix::bench;

constexpr double wallGoalRatio = 1.02;      // within 2 % of the lower bound
constexpr double cpuGoalShare = 0.10;       // at most 10 % of wall time
constexpr double imageLoadGoalMicroseconds = 1000;

struct Options {
    unsigned runs = 3;
    unsigned loads = 2000;
    std::string scenario = "app-older";
    bool imageOnly = false;
};

bool parse(int argc, char** argv, Options& options) {
    for (int i = 1; i < argc; ++i) {
        const bool hasValue = i + 1 < argc;
        if (!std::strcmp(argv[i], "--runs") && hasValue)
            options.runs = static_cast<unsigned>(std::max(1, std::atoi(argv[++i])));
        else if (!std::strcmp(argv[i], "--loads") && hasValue)
            options.loads = static_cast<unsigned>(std::max(1, std::atoi(argv[++i])));
        else if (!std::strcmp(argv[i], "--scenario") && hasValue)
            options.scenario = argv[++i];
        else if (!std::strcmp(argv[i], "--image-only"))
            options.imageOnly = true;
        else
            return false;
    }
    return true;
}

// The figures of the least disturbed run (best wall/bound ratio), and the
// medians over all runs: the machine may be busy with other work.
struct Row {
    double wall = 0, bound = 0, ratio = 0, cpu = 0, share = 0;
    double medianRatio = 0, medianShare = 0;
    unsigned requests = 0;
    bool allUpdated = true;
    std::map<std::string, UpdateTiming::Excess> excess;  // of the last run
};

Row measureRow(const Options& options, uint32_t queueCheckWait) {
    std::vector<double> ratio, share;
    Row row;
    double bestRatio = 0;
    for (unsigned i = 0; i < options.runs; ++i) {
        const UpdateTiming t = timeUpdate(options.scenario, queueCheckWait);
        if (t.outcome != RunOutcome::Updated || t.warnings != 0) {
            row.allUpdated = false;
            std::printf("  run %u did not update cleanly (%u boxes, first: %s)\n", i + 1, t.warnings,
                        t.firstWarning.c_str());
        }
        const double r = t.wallMilliseconds / t.lowerBoundMilliseconds;
        ratio.push_back(r);
        share.push_back(t.cpuMilliseconds / t.wallMilliseconds);
        if (i == 0 || r < bestRatio) {
            bestRatio = r;
            row.wall = t.wallMilliseconds;
            row.bound = t.lowerBoundMilliseconds;
            row.ratio = r;
            row.cpu = t.cpuMilliseconds;
            row.share = share.back();
            row.requests = t.requests;
            row.excess = t.excess;
        }
    }
    row.medianRatio = median(ratio);
    row.medianShare = median(share);
    return row;
}

// Time beyond each request's service time, so a missed goal shows where.
void printExcess(const Row& spinning, const Row& waiting) {
    std::printf("%-26s %6s %16s %16s\n", "excess per request", "count", "spins: us each",
                "waits: us each");
    for (const auto& [name, slot] : waiting.excess) {
        const auto other = spinning.excess.find(name);
        const double spin = other == spinning.excess.end() || other->second.count == 0
                                ? 0
                                : 1000 * other->second.milliseconds / other->second.count;
        std::printf("%-26s %6u %16.1f %16.1f\n", name.c_str(), slot.count, spin,
                    1000 * slot.milliseconds / slot.count);
    }
}

void printRow(const char* name, const Row& row) {
    std::printf("%-22s %9.1f %9.1f %7.4f %-7s %8.4f %8.1f %6.1f %% %-7s %6.1f %%\n", name, row.wall,
                row.bound, row.ratio, verdict(row.ratio <= wallGoalRatio), row.medianRatio, row.cpu,
                100 * row.share, verdict(row.share <= cpuGoalShare), 100 * row.medianShare);
}

// The two update rows and where their time beyond the bound went; false
// when a run did not update the device cleanly.
bool measureUpdates(const Options& options) {
    const Row spinning = measureRow(options, spinningQueueCheckMicroseconds);
    const Row waiting = measureRow(options, waitingQueueCheckMicroseconds);
    std::printf("%-22s %9s %9s %7s %-7s %8s %8s %8s %-7s %8s\n", "queue check", "wall ms",
                "bound ms", "ratio", "<=1.02", "median", "CPU ms", "CPU/wall", "<=10 %", "median");
    char name[64];
    std::snprintf(name, sizeof name, "spins (%u us)", spinningQueueCheckMicroseconds);
    printRow(name, spinning);
    std::snprintf(name, sizeof name, "waits (up to %u us)", waitingQueueCheckMicroseconds);
    printRow(name, waiting);
    std::printf("(%u requests reached the device per run)\n\n", waiting.requests);
    printExcess(spinning, waiting);
    std::printf("\n");

    return spinning.allUpdated && waiting.allUpdated;
}

}  // namespace

int main(int argc, char** argv) {
    Options options;
    if (!parse(argc, argv, options)) {
        std::fprintf(stderr, "usage: tavrix_bench [--runs N] [--loads N] [--scenario NAME] [--image-only]\n");
        return 2;
    }

    std::printf("Tavrix Update benchmark\n");
    std::printf("Device model, real time: USB round trip %u us per awaited reply, page erase %u us,\n"
                "block write %u us per 256-byte half; pause between discoveries %u ms.\n",
                usbRoundTripMicroseconds, pageEraseMicroseconds, blockWriteMicroseconds,
                modeSwitchPauseMilliseconds);
    std::printf("Scenario \"%s\", built-in image; %u run(s) per row: the figures of the run\n"
                "closest to its bound, and the medians. Load average at start: %.2f on %u cores.\n\n",
                options.scenario.c_str(), options.runs, loadAverage(),
                std::thread::hardware_concurrency());

    bool updated = true;
    if (!options.imageOnly) updated = measureUpdates(options);

    const ImageLoadTiming load = timeImageLoad(options.loads);
    const auto intelhex = timeIntelhexRead(std::max(1u, options.loads / 100));
    std::printf("image load: %zu characters of HEX text, %u loads     mean us   best 100  goal <1000 us\n",
                load.textBytes, load.iterations);
    std::printf("%-50s %8.1f %9.1f  %s%s\n", "updater: descramble + parse (loadStoredImage)",
                load.meanMicroseconds, load.bestBatchMicroseconds,
                verdict(load.meanMicroseconds < imageLoadGoalMicroseconds),
                load.loaded ? "" : " (LOAD FAILED)");
    std::printf("%-50s %8.1f\n", "  processor time per load", load.cpuMicroseconds);
    std::printf("%-50s %8.1f\n", "  of which descramble into the working copy", load.descrambleMicroseconds);
    std::printf("%-50s %8.1f\n", "  of which parse into the flash image", load.parseMicroseconds);
    if (intelhex)
        std::printf("%-50s %8.1f           (%.0fx the updater's mean)\n",
                    "python3-intelhex: read + tobinarray", *intelhex, *intelhex / load.meanMicroseconds);
    else
        std::printf("%-50s %8s\n", "python3-intelhex: read + tobinarray", "n/a");

    return updated && load.loaded ? 0 : 1;
}
