// When a station takes the unit at a port again: by what it has seen of
// the unit, never by what is at the port at one moment.
#include <gtest/gtest.h>

#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "app/console/device_choice.h"
#include "app/run/update_run.h"
#include "app/station/bus_scan.h"
#include "app/station/port_watch.h"
#include "device/application_serial_list.h"
#include "device/services.h"
#include "sim/simulated_bus.h"

namespace tavrix {
namespace {

// One scan: whether something is there, and in which mode; at a time.
struct Scan {
    uint32_t at;
    bool present;
    bool inApplication;
    PortChange expected;
};

struct WatchCase {
    const char* name;
    bool updated;
    std::vector<Scan> scans;
};

class PortWatchRules : public ::testing::TestWithParam<WatchCase> {};

TEST_P(PortWatchRules, TakesAPortAgainOnlyOnceItsUnitIsSeenGone) {
    PortWatch watch;
    portTaken(watch);
    portEnded(watch, GetParam().updated);
    for (const Scan& scan : GetParam().scans)
        EXPECT_EQ(notePortScan(watch, {scan.present, scan.inApplication}, scan.at), scan.expected)
            << "at " << scan.at;
}

constexpr auto none = PortChange::None;
constexpr auto left = PortChange::Left;
constexpr auto take = PortChange::Take;
constexpr uint32_t limit = comebackLimitMilliseconds;

INSTANTIATE_TEST_SUITE_P(
    Cases, PortWatchRules,
    ::testing::Values(
        // Not updated: no restart to wait for.
        WatchCase{"FailedUnitLeaves", false,
                  {{0, true, false, none}, {500, false, false, left}, {1000, true, true, take}}},
        // Still listed after its reset, then gone and back in its new firmware.
        WatchCase{"LateListing", true,
                  {{0, true, false, none},
                   {2000, true, false, none},
                   {2500, false, false, none},
                   {3000, true, true, none},
                   {9000, true, true, none},
                   {9500, false, false, left},
                   {10000, true, true, take}}},
        // Back just before the limit: the same unit.
        WatchCase{"SlowComeback", true,
                  {{0, false, false, none},
                   {limit - 1, true, false, none},
                   {limit - 1, true, true, none},
                   {limit + 5000, true, true, none}}},
        // Away past the limit: unplugged; what comes next is new.
        WatchCase{"NeverBack", true,
                  {{0, false, false, none}, {limit, false, false, left}, {limit + 500, true, true, take}}},
        // A restart no scan saw: back in its application all the same, so
        // its leaving frees the port and the unit swapped in is taken.
        WatchCase{"RestartUnseenThenSwapped", true,
                  {{0, true, false, none},
                   {500, true, true, none},
                   {2000, false, false, left},
                   {4000, true, true, take}}},
        WatchCase{"RestartUnseenUnplugged", true,
                  {{500, true, true, none}, {1000, false, false, left}, {limit + 1000, true, true, take}}},
        WatchCase{"RestartSeenThenSwapped", true,
                  {{0, false, false, none},
                   {500, true, true, none},
                   {2000, false, false, left},
                   {2500, true, true, take}}},
        // Taken off before any scan saw it back: what comes within the
        // limit cannot be told from its comeback, and counts as that.
        WatchCase{"SwappedBeforeItsComebackWasSeen", true,
                  {{0, false, false, none},
                   {2000, true, true, none},
                   {3000, false, false, left},
                   {3500, true, true, take}}},
        // A failed unit replugged: back in the same mode, but after a gap.
        WatchCase{"FailedUnitReplugged", false,
                  {{0, true, false, none}, {500, false, false, left}, {1500, true, false, take}}}),
    [](const ::testing::TestParamInfo<WatchCase>& test) { return std::string(test.param.name); });

// Without port paths the units share one watch, followed by how many are
// seen: the next unit is taken only once the one before has left the bus.
struct CountedScan {
    uint32_t at;
    unsigned seen;
    unsigned inApplication;
    PortChange expected;
};

struct PortlessCase {
    const char* name;
    bool updated;
    std::vector<CountedScan> scans;
};

class PortlessWatchRules : public ::testing::TestWithParam<PortlessCase> {};

TEST_P(PortlessWatchRules, TakesTheNextUnitOnlyOnceTheOneBeforeHasLeft) {
    PortWatch watch;
    ASSERT_EQ(notePortScan(watch, portlessSighting(watch, 2, 2), 0), PortChange::Take);
    watch.unitsWhenTaken = 2;
    portTaken(watch);
    portEnded(watch, GetParam().updated);
    for (const CountedScan& scan : GetParam().scans)
        EXPECT_EQ(notePortScan(watch, portlessSighting(watch, scan.seen, scan.inApplication), scan.at),
                  scan.expected)
            << "at " << scan.at << " seeing " << scan.seen;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PortlessWatchRules,
    ::testing::Values(
        // Restarts (one unit fewer), comes back, is taken off: the other is next.
        PortlessCase{"UpdatedUnitRestartsThenLeaves", true,
                     {{500, 1, 1, none},
                      {1000, 2, 2, none},
                      {9000, 2, 2, none},
                      {9500, 1, 1, left},
                      {10000, 1, 1, take}}},
        // Back in its bootloader is not back with its new firmware.
        PortlessCase{"BackInItsBootloader", true,
                     {{500, 1, 1, none}, {1000, 2, 1, none}, {500 + limit - 1, 2, 1, none}}},
        // Its restart went unseen, but it is back in its application: its
        // leaving shows, and the next unit is taken.
        PortlessCase{"RestartUnseenThenLeaves", true,
                     {{500, 2, 1, none}, {1000, 2, 2, none}, {2500, 1, 1, left}, {3000, 1, 1, take}}},
        // A failed unit does not restart: one unit fewer is it gone.
        PortlessCase{"FailedUnitLeaves", false, {{500, 2, 1, none}, {1000, 1, 1, left}}},
        // A unit plugged in beside it: its own leaving still shows.
        PortlessCase{"AnotherUnitComes", true,
                     {{500, 1, 1, none},
                      {1000, 2, 2, none},
                      {1500, 3, 3, none},
                      {2000, 2, 2, left},
                      {2500, 2, 2, take}}}),
    [](const ::testing::TestParamInfo<PortlessCase>& test) { return std::string(test.param.name); });

// The station's scans every 500 ms around a real run on the simulated bus
// (virtual time): the unit at 1-1 is written once, whether its hub lists
// it 2 s after its reset or it needs 20 s to come back.
struct ComebackCase {
    const char* scenario;
    std::vector<PortPhase> phases;  // as the scans after the run see the port
};

class ComebackOnTheBus : public ::testing::TestWithParam<ComebackCase> {};

// The scenario's bus, in virtual time, and the run following `port`.
void useScenario(const std::string& scenario, const std::string& port) {
    sim::BusConfig config;
    ASSERT_TRUE(sim::scenarioConfig(scenario, config)) << scenario;
    resetServices();
    sim::resetBus(config);
    services().library = sim::simulatedLibrary();
    services().clock = sim::simulatedClock();
    services().deviceDetails = sim::simulatedDeviceDetails();
    std::string error;
    ASSERT_TRUE(installUnitChoice(std::nullopt, port, error)) << error;
}

TEST_P(ComebackOnTheBus, NoUnitIsWrittenTwice) {
    ASSERT_NO_FATAL_FAILURE(useScenario(GetParam().scenario, "1-1"));

    PortWatch watch;
    const auto scanOnce = [&watch] {
        std::vector<SeenUnit> seen;
        EXPECT_TRUE(scanFamilyUnits({"1-1"}, [&watch](const std::string&) {
            return watch.phase == PortPhase::Taken;
        }, seen));
        PortSighting sighting;
        for (const SeenUnit& unit : seen) {
            sighting.present = true;
            sighting.inApplication = serialMode(unit.serial.c_str()) == SerialMode::Application;
        }
        return notePortScan(watch, sighting, tickCount());
    };
    ASSERT_EQ(scanOnce(), PortChange::Take);
    portTaken(watch);
    RunOutcome outcome = RunOutcome::None;
    ASSERT_TRUE(runUpdateHere(outcome));
    ASSERT_EQ(outcome, RunOutcome::Updated);
    portEnded(watch, true);

    std::vector<PortPhase> phases;
    for (int scan = 0; scan < 120; ++scan) {
        sleepMilliseconds(500);
        EXPECT_NE(scanOnce(), PortChange::Take) << "scan " << scan;
        if (phases.empty() || phases.back() != watch.phase) phases.push_back(watch.phase);
    }
    EXPECT_EQ(sim::resetCount(0), 1u);
    EXPECT_EQ(phases, GetParam().phases);
}

INSTANTIATE_TEST_SUITE_P(
    Units, ComebackOnTheBus,
    ::testing::Values(
        // Seen in its bootloader after the run, then gone, then back.
        ComebackCase{"late-listing", {PortPhase::Ended, PortPhase::Away, PortPhase::Back}},
        // Gone for 20 s, then back.
        ComebackCase{"slow-comeback", {PortPhase::Away, PortPhase::Back}}),
                         [](const ::testing::TestParamInfo<ComebackCase>& test) {
                             std::string name = test.param.scenario;
                             std::erase(name, '-');
                             return name;
                         });

// A line's swap, on the simulated bus in virtual time: each updated unit
// is taken off 1.5 s after it runs its new firmware and a fresh one is
// plugged into its place 2 s later. Whether the scans, every 500 ms from
// any start, see the restart or not, every unit is written once.
struct SwapCase {
    uint32_t restartMilliseconds;
    bool portPaths;
};

void PrintTo(const SwapCase& swap, std::ostream* out) {
    *out << swap.restartMilliseconds << " ms" << (swap.portPaths ? "" : " without port paths");
}

class SwapOnTheBus : public ::testing::TestWithParam<SwapCase> {};

TEST_P(SwapOnTheBus, EveryUnitIsWrittenOnce) {
    const SwapCase swap = GetParam();
    const std::string scenario =
        (swap.portPaths ? "swap-" : "bench-swap-") + std::to_string(swap.restartMilliseconds);
    for (uint32_t offset = 0; offset < 500; offset += 100) {
        SCOPED_TRACE("first scan at " + std::to_string(offset) + " ms");
        ASSERT_NO_FATAL_FAILURE(useScenario(scenario, swap.portPaths ? "1-1" : ""));
        sleepMilliseconds(offset);
        PortWatch watch;
        for (int scan = 0; scan < 50; ++scan, sleepMilliseconds(500)) {
            std::vector<SeenUnit> seen;
            ASSERT_TRUE(scanFamilyUnits(swap.portPaths ? std::vector<std::string>{"1-1"}
                                                       : std::vector<std::string>{},
                                        [](const std::string&) { return false; }, seen));
            PortSighting sighting;
            unsigned inApplication = 0;
            for (const SeenUnit& unit : seen)
                inApplication += serialMode(unit.serial.c_str()) == SerialMode::Application;
            if (swap.portPaths) {
                sighting.present = !seen.empty();
                sighting.inApplication = inApplication > 0;
            } else {
                sighting = portlessSighting(watch, static_cast<unsigned>(seen.size()), inApplication);
            }
            const PortChange change = notePortScan(watch, sighting, tickCount());
            if (change != PortChange::Take) continue;
            watch.unitsWhenTaken = static_cast<unsigned>(seen.size());
            portTaken(watch);
            RunOutcome outcome = RunOutcome::None;
            ASSERT_TRUE(runUpdateHere(outcome));
            portEnded(watch, outcome == RunOutcome::Updated);
        }
        // The first unit and the one swapped in.
        EXPECT_EQ(sim::writesByUnit(0), (std::vector<unsigned>{1, 1}));
    }
}

INSTANTIATE_TEST_SUITE_P(Restarts, SwapOnTheBus,
                         ::testing::Values(SwapCase{100, true}, SwapCase{150, true},
                                           SwapCase{200, true}, SwapCase{300, true},
                                           SwapCase{500, true}, SwapCase{1500, true},
                                           SwapCase{100, false}, SwapCase{150, false},
                                           SwapCase{200, false}, SwapCase{300, false},
                                           SwapCase{500, false}, SwapCase{1500, false}),
                         [](const ::testing::TestParamInfo<SwapCase>& test) {
                             return std::to_string(test.param.restartMilliseconds) +
                                    (test.param.portPaths ? "ms" : "msWithoutPortPaths");
                         });

}  // namespace
}  // namespace tavrix
