// tavrix_fault_campaign: any number of seeded fault runs of the whole
// update on the simulated device, and a summary by fault kind and outcome.
//   --seeds N    run N seeds (default 10000), starting at --first S (default 1)
//   --seed S     replay one seed and describe it in full
//   --list       one line per seed: outcome, virtual time, boxes
// Exits 1 when any run broke an invariant; each such run is described with
// its seed.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "tests/faults/fault_campaign.h"

namespace {

using namespace tavrix::faults;

constexpr unsigned watchdogSeconds = 120;  // a run takes well under a second
constexpr unsigned describedViolations = 20;

bool parseNumber(const char* text, unsigned long long& value) {
    char* end = nullptr;
    value = std::strtoull(text, &end, 10);
    return end && *end == '\0' && end != text;
}

int replay(unsigned long long seed) {
    Watchdog watchdog(watchdogSeconds);
    watchdog.arm(seed);
    const RunReport report = runSeed(seed);
    watchdog.disarm();
    std::printf("%s", describe(report).c_str());
    return report.violations.empty() ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    unsigned long long seeds = 10000, first = 1, single = 0;
    bool replayOne = false, list = false;
    for (int i = 1; i < argc; ++i) {
        const bool hasValue = i + 1 < argc;
        bool ok = hasValue;
        if (!std::strcmp(argv[i], "--list"))
            ok = list = true;
        else if (!std::strcmp(argv[i], "--seeds") && hasValue)
            ok = parseNumber(argv[++i], seeds);
        else if (!std::strcmp(argv[i], "--first") && hasValue)
            ok = parseNumber(argv[++i], first);
        else if (!std::strcmp(argv[i], "--seed") && hasValue)
            ok = replayOne = parseNumber(argv[++i], single);
        else
            ok = false;
        if (!ok) {
            std::fprintf(stderr, "usage: tavrix_fault_campaign [--seeds N] [--first S] [--list] | --seed S\n");
            return 2;
        }
    }
    if (replayOne) return replay(single);

    Watchdog watchdog(watchdogSeconds);
    Summary summary;
    unsigned described = 0;
    const auto start = std::chrono::steady_clock::now();
    for (unsigned long long n = 0; n < seeds; ++n) {
        const unsigned long long seed = first + n;
        watchdog.arm(seed);
        const RunReport report = runSeed(seed);
        watchdog.disarm();
        summary.add(report);
        if (list)
            std::printf("seed %llu: %s, %u ms, %u box(es)%s%s\n", seed, name(report.outcome),
                        report.virtualMilliseconds, report.warnings,
                        report.recoveryNeeded ? ", left unmarked" : "",
                        report.violations.empty() ? "" : ", VIOLATION");
        if (!report.violations.empty() && described++ < describedViolations)
            std::printf("%s", describe(report).c_str());
        if ((n + 1) % 1000 == 0)
            std::fprintf(stderr, "%llu seeds, %u violating\n", n + 1, summary.violations());
    }
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::printf("Fault campaign: seeds %llu..%llu (%u runs) in %.1f s (%.1f ms per seed)\n", first,
                first + seeds - 1, summary.runs(), seconds, 1000 * seconds / summary.runs());
    std::printf("%s", summary.table().c_str());
    std::printf("runs breaking an invariant: %u\n", summary.violations());
    return summary.violations() == 0 ? 0 : 1;
}
