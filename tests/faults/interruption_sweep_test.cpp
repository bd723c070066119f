// A slice of the interruption sweep: every cut point through discovery, the
// bootloader entry, the open and the first pages, every one from the last
// page to the final close, and a stride through the pages between.
#include <gtest/gtest.h>

#include <iostream>
#include <string>
#include <vector>

#include "tests/faults/interruption_sweep.h"

namespace tavrix::faults {
namespace {

constexpr unsigned headCuts = 70;
constexpr unsigned tailCuts = 70;
constexpr unsigned middleStride = 211;

std::vector<unsigned> slice(unsigned total) {
    std::vector<unsigned> calls;
    for (unsigned k = 1; k <= total; ++k)
        if (k <= headCuts || k + tailCuts > total || k % middleStride == 0) calls.push_back(k);
    return calls;
}

class InterruptionSweep : public ::testing::TestWithParam<Cut> {};

TEST_P(InterruptionSweep, EveryCutKeepsTheInvariantsAndTheNextRunUpdates) {
    const Cut cut = GetParam();
    const unsigned total = fullUpdateCalls();
    SweepSummary summary;
    for (const unsigned call : slice(total)) {
        const CutReport report = runCut(cut, call);
        summary.add(report);
        EXPECT_TRUE(report.violations.empty()) << describe(report);
    }
    std::cout << total << " calls in a full update\n" << summary.table();
    // The slice reaches both ends: cuts before the signature stop the
    // update, cuts after the final reset cannot.
    EXPECT_GT(summary.outcomes(cut, Outcome::NotUpdated), 0u);
    EXPECT_GT(summary.outcomes(cut, Outcome::Updated) +
                  summary.outcomes(cut, Outcome::UpdatedResetNotSent),
              0u);
}

INSTANTIATE_TEST_SUITE_P(Cuts, InterruptionSweep,
                         ::testing::Values(Cut::DeviceGone, Cut::PowerLost),
                         [](const auto& param) {
                             return param.param == Cut::DeviceGone ? std::string("DeviceGone")
                                                                   : std::string("PowerLost");
                         });

}  // namespace
}  // namespace tavrix::faults
