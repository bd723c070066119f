#pragma once
// A whole update run against the simulated device in virtual time, with
// every box, question, painted line and diagnostic line recorded in order.
#include <gtest/gtest.h>

#include <deque>
#include <string>
#include <vector>

#include "app/update_run.h"
#include "device/services.h"
#include "sim/simulated_bus.h"

namespace tavrix::testing {

class RunFixture : public ::testing::Test {
protected:
    // Events in the order the user would see them:
    //   "box: TEXT", "ask CAPTION: TEXT", "paint Y: TEXT" (exact count, spaces kept)
    std::vector<std::string> events;
    std::string standardOutput;
    // Answers handed out to questions in turn; NotShown when none is left.
    std::deque<Answer> answers;

    void SetUp() override { useBus({}); }

    void useBus(sim::BusConfig config) {
        resetServices();
        sim::resetBus(config);
        Services& s = services();
        s.library = sim::simulatedLibrary();
        s.clock = sim::simulatedClock();
        s.writeDiagnostic = [this](std::string_view text) { standardOutput.append(text); };
        s.userInterface.showWarning = [this](const char* text) {
            events.push_back(std::string("box: ") + text);
        };
        s.userInterface.askQuestion = [this](const char* text, const char* caption) {
            events.push_back(std::string("ask ") + caption + ": " + text);
            if (answers.empty()) return Answer::NotShown;
            const Answer answer = answers.front();
            answers.pop_front();
            return answer;
        };
        s.userInterface.paintStatusLine = [this](int y, const wchar_t* text, int count) {
            std::string line = "paint " + std::to_string(y) + ": ";
            for (int i = 0; i < count; ++i) line += static_cast<char>(text[i]);
            events.push_back(line);
        };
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
