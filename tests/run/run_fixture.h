#pragma once
// A whole update run against the simulated device in virtual time, with
// every box, question, painted line and diagnostic line recorded in order.
#include <gtest/gtest.h>

#include <deque>
#include <string>
#include <vector>

#include "app/run/update_run.h"
#include "device/services.h"
#include "image/hex_loader.h"
#include "sim/simulated_bus.h"
#include "tests/support/recorded_user.h"

namespace tavrix::testing {

// The built-in image, as the run loads it.
inline UpdateJob builtInImage() {
    UpdateJob job;
    job.flashImage.fill(0xFF);
    job.pageMap.fill(0);
    EXPECT_TRUE(loadStoredImage(job));
    return job;
}

class RunFixture : public ::testing::Test {
protected:
    RecordedUser user;
    std::vector<std::string>& events = user.events;
    std::string& standardOutput = user.standardOutput;
    std::deque<Answer>& answers = user.answers;

    void SetUp() override { useBus({}); }

    void useBus(sim::BusConfig config) {
        resetServices();
        sim::resetBus(config);
        services().library = sim::simulatedLibrary();
        services().clock = sim::simulatedClock();
        recordInto(user);
    }

    void useScenario(const std::string& name) {
        sim::BusConfig config;
        ASSERT_TRUE(sim::scenarioConfig(name, config)) << name;
        useBus(config);
    }

    RunOutcome runOnce() {
        RunOutcome outcome = RunOutcome::None;
        EXPECT_TRUE(runUpdateHere(outcome));
        return outcome;
    }
};

// The lines a run paints around its work.
inline const std::vector<std::string> startLines = {
    "paint 10: Updating Firmware                ",
    "paint 40: Do NOT turn power OFF            ",
};
inline const std::string updatedLine = "paint 10: Firmware update ok           ";
inline const std::string notUpdatedLine = "paint 10: Firmware  not updated            ";
inline const std::string powerCycleLine = "paint 40: Power cycle your unit                       ";

}  // namespace tavrix::testing
