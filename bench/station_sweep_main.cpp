// tavrix_station_sweep: the station run over one simulated unit a run,
// every fault kind crossed with a stop at each state of its update, sent
// once, twice and three times; each unit's record checked against what its
// device says happened, and the exit status against the documented table.
// Then a line's swap at each restart time (not with --case or --fault).
// Prints the number of runs and a table of mismatches.
//   --program PATH   the updater to run (default: this build's)
//   --case NAME      only this case, e.g. crc/writing/2 (may be repeated)
//   --fault KIND     only this fault kind: none, crc, late, unplug, refused,
//                    no-permission
//   --list           one line per run as it ends
// Exits 0 when no run shows a mismatch, 1 when one does, 2 on bad usage.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "tests/station/station_sweep.h"
#include "tests/station/station_swap.h"

namespace {

using namespace tavrix::stationsweep;

int usage() {
    std::fprintf(stderr,
                 "usage: tavrix_station_sweep [--program PATH] [--case NAME]... [--fault KIND] "
                 "[--list]\n");
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    std::string program = TAVRIX_UPDATE_PROGRAM;
    std::vector<SweepCase> cases;
    const bool swaps = argc == 1 || (argc == 2 && !std::strcmp(argv[1], "--list"));
    std::string fault;
    bool list = false;
    for (int i = 1; i < argc; ++i) {
        const bool hasValue = i + 1 < argc;
        if (!std::strcmp(argv[i], "--list")) {
            list = true;
        } else if (!std::strcmp(argv[i], "--program") && hasValue) {
            program = argv[++i];
        } else if (!std::strcmp(argv[i], "--fault") && hasValue) {
            fault = argv[++i];
        } else if (!std::strcmp(argv[i], "--case") && hasValue) {
            SweepCase sweepCase;
            if (!parseCase(argv[++i], sweepCase)) return usage();
            cases.push_back(sweepCase);
        } else {
            return usage();
        }
    }
    if (cases.empty()) cases = allCases();
    if (!fault.empty()) {
        std::vector<SweepCase> chosen;
        for (const SweepCase& sweepCase : cases)
            if (caseName(sweepCase).rfind(fault + "/", 0) == 0) chosen.push_back(sweepCase);
        if (chosen.empty()) return usage();
        cases = chosen;
    }

    Reference reference;
    std::string error;
    if (!takeReference(program, reference, error)) {
        std::fprintf(stderr, "tavrix_station_sweep: %s\n", error.c_str());
        return 1;
    }
    std::vector<SweepRun> runs;
    for (const SweepCase& sweepCase : cases) {
        runs.push_back(runCase(program, sweepCase, reference));
        const SweepRun& run = runs.back();
        if (list)
            std::printf("%-24s exit %3d (table %3d)  %-9s %s\n", caseName(sweepCase).c_str(),
                        run.exitStatus, run.expectedStatus, run.state.c_str(), run.reason.c_str());
        std::fflush(stdout);
        std::fprintf(stderr, "%zu of %zu: %s, %zu mismatches\n", runs.size(), cases.size(),
                     caseName(sweepCase).c_str(), run.mismatches.size());
    }
    std::printf("%s", mismatchTable(runs).c_str());
    std::vector<SwapRun> swapRuns;
    if (swaps)
        for (const uint32_t restart : swapRestarts()) {
            swapRuns.push_back(runSwap(program, TAVRIX_SIM_LIBRARY, restart));
            std::fprintf(stderr, "swap, restart %u ms: %zu mismatches\n", restart,
                         swapRuns.back().mismatches.size());
        }
    if (swaps) std::printf("%s", swapMismatchTable(swapRuns).c_str());
    for (const SweepRun& run : runs)
        if (!run.mismatches.empty()) return 1;
    for (const SwapRun& run : swapRuns)
        if (!run.mismatches.empty()) return 1;
    return 0;
}
