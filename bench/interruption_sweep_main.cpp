// tavrix_interruption_sweep: a full update of the built-in image cut at
// every library call in turn, by the device leaving the bus and by a power
// loss, each followed by a fault-free run; prints the cut points and a table
// of outcomes.
//   --from K --to K   cut only calls K..K (default: all)
//   --list            one line per cut point
// Exits 1 when any cut broke an invariant; the first few are described.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "tests/faults/interruption_sweep.h"

namespace {

using namespace tavrix::faults;

constexpr unsigned describedViolations = 20;

bool parseNumber(const char* text, unsigned long& value) {
    char* end = nullptr;
    value = std::strtoul(text, &end, 10);
    return end && *end == '\0' && end != text;
}

}  // namespace

int main(int argc, char** argv) {
    const unsigned total = fullUpdateCalls();
    unsigned long from = 1, to = total;
    bool list = false;
    for (int i = 1; i < argc; ++i) {
        const bool hasValue = i + 1 < argc;
        bool ok = true;
        if (!std::strcmp(argv[i], "--list"))
            list = true;
        else if (!std::strcmp(argv[i], "--from") && hasValue)
            ok = parseNumber(argv[++i], from);
        else if (!std::strcmp(argv[i], "--to") && hasValue)
            ok = parseNumber(argv[++i], to);
        else
            ok = false;
        if (!ok || from < 1 || to > total || from > to) {
            std::fprintf(stderr, "usage: tavrix_interruption_sweep [--from K] [--to K] [--list]"
                                 " (1 <= K <= %u)\n", total);
            return 2;
        }
    }

    SweepSummary summary;
    unsigned described = 0;
    const auto start = std::chrono::steady_clock::now();
    for (unsigned k = 0; k < cutKindCount; ++k) {
        const auto cut = static_cast<Cut>(k);
        for (auto call = static_cast<unsigned>(from); call <= to; ++call) {
            const CutReport report = runCut(cut, call);
            summary.add(report);
            if (list) std::printf("%s", describe(report).c_str());
            else if (!report.violations.empty() && described++ < describedViolations)
                std::printf("%s", describe(report).c_str());
        }
        std::fprintf(stderr, "%s: %u cut points done\n", name(cut), summary.cutPoints(cut));
    }
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::printf("Interruption sweep: a full update makes %u library calls; cut at calls %lu..%lu\n",
                total, from, to);
    for (unsigned k = 0; k < cutKindCount; ++k)
        std::printf("  %s: %u cut points\n", name(static_cast<Cut>(k)),
                    summary.cutPoints(static_cast<Cut>(k)));
    std::printf("%s", summary.table().c_str());
    std::printf("cut points breaking an invariant: %u (%.1f s, %.2f ms per cut point)\n",
                summary.violations(), seconds,
                1000 * seconds / (summary.cutPoints(Cut::DeviceGone) + summary.cutPoints(Cut::PowerLost)));
    return summary.violations() == 0 ? 0 : 1;
}
