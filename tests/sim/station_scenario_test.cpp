// The "station" scenario as a station drives it: one whole update run per
// unit, each following its unit by port path while the other units stay
// idle on the same bus.
#include <gtest/gtest.h>

#include <algorithm>

#include "device/device_selection.h"
#include "device/update_job.h"
#include "image/hex_loader.h"
#include "tests/run/run_fixture.h"

namespace tavrix::testing {
namespace {

constexpr int stationUnits = 4;


// The image's pages in the order the run writes them.
std::vector<unsigned> imagePages(const UpdateJob& image) {
    std::vector<unsigned> pages;
    for (unsigned page = firstApplicationPage; page < pageCount; ++page)
        if (image.pageMap[page]) pages.push_back(page);
    return pages;
}

bool pageMatches(const FlashImage& flash, const UpdateJob& image, unsigned page) {
    return std::equal(flash.begin() + page * pageSize, flash.begin() + (page + 1) * pageSize,
                      image.flashImage.begin() + page * pageSize);
}

unsigned blockWritesTo(int device) {
    const auto requests = sim::requestsTo(device);
    return static_cast<unsigned>(std::count_if(requests.begin(), requests.end(), [](const auto& r) {
        return !r.empty() && r[0] == static_cast<uint8_t>(BootloaderCommand::WriteBlock);
    }));
}

enum class Ending { Updated, CrcFailed, PulledOut };

struct StationCase {
    const char* port;
    int device;
    Ending ending;
};

void PrintTo(const StationCase& c, std::ostream* os) { *os << c.port; }

class StationTest : public RunFixture, public ::testing::WithParamInterface<StationCase> {
protected:
    // Installs the scenario and follows the unit at `port`, as `--path` does.
    void followUnitAt(const std::string& port) {
        useScenario("station");
        services().deviceDetails = sim::simulatedDeviceDetails();
        services().deviceFilter = [port](uint32_t index) {
            DeviceDetails details;
            return queryDeviceDetails(index, details, false) && details.portPath == port;
        };
    }
};

TEST_P(StationTest, EachUnitUpdatedOnItsOwnEndsAsItsPortSays) {
    const StationCase& c = GetParam();
    followUnitAt(c.port);
    const RunOutcome outcome = runOnce();
    const UpdateJob image = builtInImage();
    const std::vector<unsigned> pages = imagePages(image);
    ASSERT_EQ(pages.size(), 67u);
    const FlashImage flash = sim::deviceFlash(c.device);

    switch (c.ending) {
        case Ending::Updated:
            EXPECT_EQ(outcome, RunOutcome::Updated);
            for (unsigned page : pages) EXPECT_TRUE(pageMatches(flash, image, page)) << page;
            EXPECT_EQ(sim::deviceSignature(c.device), validationSignature);
            EXPECT_EQ(sim::resetCount(c.device), 1u);
            break;
        case Ending::CrcFailed:
            EXPECT_EQ(outcome, RunOutcome::NotUpdated);
            EXPECT_NE(std::find(events.begin(), events.end(), "box: CRC Mismatch on Page "),
                      events.end());
            EXPECT_EQ(blockWritesTo(c.device), 2u);  // the first page, and no further
            EXPECT_NE(sim::deviceSignature(c.device), validationSignature);
            EXPECT_EQ(sim::resetCount(c.device), 0u);
            EXPECT_TRUE(sim::devicePresent(c.device));
            EXPECT_EQ(sim::deviceMode(c.device), sim::Mode::Bootloader);
            break;
        case Ending::PulledOut:
            EXPECT_EQ(outcome, RunOutcome::NotUpdated);
            EXPECT_EQ(user.progress.back(), "30/67");
            // 29 pages went in whole; the first half of the 30th never arrived.
            for (std::size_t i = 0; i < 29; ++i)
                EXPECT_TRUE(pageMatches(flash, image, pages[i])) << pages[i];
            EXPECT_FALSE(pageMatches(flash, image, pages[29]));
            EXPECT_EQ(blockWritesTo(c.device), 58u);
            EXPECT_FALSE(sim::devicePresent(c.device));
            services().clock.sleepMilliseconds(60000);
            EXPECT_FALSE(sim::devicePresent(c.device));  // gone until plugged in
            break;
    }
    // The other units were never written to and still run their firmware.
    for (int other = 0; other < stationUnits; ++other) {
        if (other == c.device) continue;
        EXPECT_TRUE(sim::requestsTo(other).empty()) << other;
        EXPECT_TRUE(sim::devicePresent(other)) << other;
        EXPECT_EQ(sim::deviceMode(other), sim::Mode::Application) << other;
    }
    EXPECT_EQ(sim::openHandleCount(), 0u);
}

INSTANTIATE_TEST_SUITE_P(Units, StationTest,
                         ::testing::Values(StationCase{"1-1", 0, Ending::Updated},
                                           StationCase{"1-2", 1, Ending::CrcFailed},
                                           StationCase{"1-3", 2, Ending::PulledOut},
                                           StationCase{"1-4", 3, Ending::Updated}),
                         [](const auto& param) {
                             std::string name = std::string("Port") + param.param.port;
                             std::erase(name, '-');
                             return name;
                         });

// Every unit of a fleet updates, one run after another on the same bus.
TEST_F(RunFixture, EveryUnitOfTheFleetUpdatesInTurn) {
    useScenario("fleet");
    services().deviceDetails = sim::simulatedDeviceDetails();
    for (int unit = 0; unit < 8; ++unit) {
        const std::string port = "1-" + std::to_string(unit + 1);
        services().deviceFilter = [port](uint32_t index) {
            DeviceDetails details;
            return queryDeviceDetails(index, details, false) && details.portPath == port;
        };
        EXPECT_EQ(runOnce(), RunOutcome::Updated) << port;
        EXPECT_EQ(sim::deviceSignature(unit), validationSignature) << port;
        EXPECT_EQ(sim::resetCount(unit), 1u) << port;
    }
}

// The bench: the updated unit is gone during its restart, back in its new
// firmware, then taken away for good; the other stays untouched.
TEST_F(RunFixture, TheBenchTakesAnUpdatedUnitAwayAndKeepsTheOther) {
    useScenario("bench");
    EXPECT_EQ(runOnce(), RunOutcome::Updated);
    EXPECT_EQ(sim::writesBegunCount(0), 1u);
    EXPECT_EQ(sim::resetCount(0), 1u);
    EXPECT_EQ(sim::mostUnitsWrittenAtOnce(), 1u);

    // Whether unit 0 is on the bus, every 50 ms of virtual time for 10 s,
    // as runs of equal values: (present?, how long).
    std::vector<std::pair<bool, unsigned>> runs;
    for (unsigned t = 0; t < 10000; t += 50) {
        const bool present = sim::devicePresent(0);
        if (runs.empty() || runs.back().first != present) runs.emplace_back(present, 0);
        runs.back().second += 50;
        // Back, it runs its new firmware.
        if (present && runs.size() > 1) {
            EXPECT_EQ(sim::deviceMode(0), sim::Mode::Application);
        }
        EXPECT_TRUE(sim::devicePresent(1));
        services().clock.sleepMilliseconds(50);
    }
    // Gone (the run may end before it leaves), back for 1.5 s, gone for good.
    if (!runs.empty() && runs.front().first) runs.erase(runs.begin());
    ASSERT_EQ(runs.size(), 3u);
    EXPECT_FALSE(runs[0].first);
    EXPECT_LE(runs[0].second, 1550u);
    EXPECT_TRUE(runs[1].first);
    EXPECT_GE(runs[1].second, 1450u);
    EXPECT_LE(runs[1].second, 1550u);
    EXPECT_FALSE(runs[2].first);
    EXPECT_TRUE(sim::requestsTo(1).empty());
    EXPECT_EQ(sim::deviceMode(1), sim::Mode::Application);
}

}  // namespace
}  // namespace tavrix::testing
