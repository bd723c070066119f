// The fault campaign in the suite: a few hundred seeds, each a whole run
// with faults at random calls, every invariant checked after each; and two
// hand-made scenarios that show the campaign's own categories at work.
#include <gtest/gtest.h>

#include <iostream>

#include "device/protocol.h"
#include "tests/faults/fault_campaign.h"

namespace tavrix::faults {
namespace {

constexpr uint64_t suiteSeeds = 300;
constexpr unsigned watchdogSeconds = 120;

TEST(FaultCampaign, EverySeedKeepsTheInvariants) {
    Watchdog watchdog(watchdogSeconds);
    Summary summary;
    for (uint64_t seed = 1; seed <= suiteSeeds; ++seed) {
        watchdog.arm(seed);
        const RunReport report = runSeed(seed);
        watchdog.disarm();
        summary.add(report);
        EXPECT_TRUE(report.violations.empty()) << describe(report);
    }
    std::cout << summary.table();
    // A campaign whose faults never bite proves nothing: each kind on its
    // own must have stopped some update.
    for (unsigned k = 0; k < faultKindCount; ++k) {
        const auto kind = static_cast<sim::FaultKind>(k);
        EXPECT_GT(summary.soleKindRuns(kind, Outcome::NotUpdated), 0u) << name(kind);
    }
}

TEST(FaultCampaign, SameSeedSameScenario) {
    EXPECT_EQ(describe(makeScenario(77)), describe(makeScenario(77)));
    EXPECT_NE(describe(makeScenario(77)), describe(makeScenario(78)));
}

Scenario handMade(StartState start, sim::Fault fault) {
    Scenario scenario = makeScenario(1);
    scenario.start = start;
    scenario.bus.devices.front().mode =
        start == StartState::ApplicationOlder ? sim::Mode::Application : sim::Mode::Bootloader;
    scenario.bus.devices.front().versionMajor = 1;
    scenario.bus.devices.front().signatureValid = true;
    scenario.bus.faults = {fault};
    return scenario;
}

TEST(FaultCampaign, UnpluggedMidPageLeavesADeviceTheNextRunUpdates) {
    sim::Fault fault;
    fault.kind = sim::FaultKind::Unplugged;
    fault.operation = sim::Operation::WriteBytes;
    fault.command = static_cast<int>(BootloaderCommand::WriteBlock);
    fault.occurrence = 21;  // half 0 of the eleventh page
    const RunReport report = runScenario(handMade(StartState::ApplicationOlder, fault));
    EXPECT_EQ(report.outcome, Outcome::NotUpdated);
    EXPECT_TRUE(report.recoveryNeeded);
    EXPECT_TRUE(report.recovered);
    EXPECT_TRUE(report.violations.empty()) << describe(report);
}

TEST(FaultCampaign, AResetThatCannotBeSentIsItsOwnCategory) {
    sim::Fault fault;
    fault.kind = sim::FaultKind::CallFails;
    fault.operation = sim::Operation::WriteBytes;
    fault.command = static_cast<int>(BootloaderCommand::ResetDevice);
    const RunReport report = runScenario(handMade(StartState::BootloaderValid, fault));
    EXPECT_EQ(report.outcome, Outcome::UpdatedResetNotSent);
    EXPECT_EQ(report.firstWarning, "Error Resetting Firmware");
    EXPECT_FALSE(report.recoveryNeeded);
    EXPECT_TRUE(report.violations.empty()) << describe(report);
}

// Found by the long campaign (seed 18609): a SetPage the device refuses,
// whose answer is then lost, passes for a success. The erase and both
// blocks then land in the page selected before, and the device's CRC,
// taken over the page it wrote, matches: page 20 is missing, page 19 holds
// its data, and the run would report the firmware updated; a selection
// without an answer therefore stops the page.
TEST(FaultCampaign, ALostPageSelectionIsNoSuccess) {
    Scenario scenario = handMade(StartState::BootloaderValid, {});
    scenario.bus.faults.clear();
    for (const auto kind : {sim::FaultKind::BadStatus, sim::FaultKind::ReplyNeverComes}) {
        sim::Fault fault;
        fault.kind = kind;
        fault.operation = sim::Operation::WriteBytes;
        fault.command = static_cast<int>(BootloaderCommand::SetPage);
        fault.occurrence = 13;  // the signature page's erase selects first
        scenario.bus.faults.push_back(fault);
    }
    const RunReport report = runScenario(scenario);
    EXPECT_TRUE(report.violations.empty()) << describe(report);
}

}  // namespace
}  // namespace tavrix::faults
