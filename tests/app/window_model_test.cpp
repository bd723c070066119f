// The model behind both windows: what a run feeds into it, what it lets the
// window's commands do, and that a run's lines never outlive the next start.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "app/run/status_lines.h"
#include "app/run/update_run.h"
#include "app/window/window_model.h"
#include "device/services.h"
#include "sim/simulated_bus.h"

namespace tavrix {
namespace {

std::wstring textOf(const StatusLine& line) {
    return std::wstring(line.text, static_cast<std::size_t>(line.count));
}

void note(WindowModel& model, const StatusLine& line) {
    noteStatusLine(model, line.y, line.text, line.count);
}

TEST(WindowModel, KeepsTheTwoLinesExactlyAsCountedAndNothingElse) {
    WindowModel model;
    note(model, updatingLine);
    note(model, doNotTurnOffLine);
    note(model, updateOkLine);
    noteStatusLine(model, 70, L"elsewhere", 9);
    EXPECT_EQ(currentView(model).line1, L"Firmware update ok           ");
    EXPECT_EQ(currentView(model).line2, textOf(doNotTurnOffLine));

    // The count may stop short of the text's end, or at nothing at all.
    noteStatusLine(model, statusLine1Y, L"Firmware update ok and more", 18);
    noteStatusLine(model, statusLine2Y, L"ignored", 0);
    EXPECT_EQ(currentView(model).line1, L"Firmware update ok");
    EXPECT_EQ(currentView(model).line2, L"");
}

TEST(WindowModel, ARunStartForgetsEverythingAndItsEndOnlyTheProgress) {
    WindowModel model;
    int notices = 0;
    setChangedNotice(model, [&] { ++notices; });

    noteRunStarted(model);
    note(model, updatingLine);
    noteProgress(model, 3, 67);
    WindowView view = currentView(model);
    EXPECT_TRUE(view.runActive);
    EXPECT_EQ(view.progressDone, 3u);
    EXPECT_EQ(view.progressTotal, 67u);

    note(model, notUpdatedLine);
    note(model, powerCycleLine);
    noteRunEnded(model);
    view = currentView(model);
    EXPECT_FALSE(view.runActive);
    EXPECT_EQ(view.progressTotal, 0u);
    EXPECT_EQ(view.line1, textOf(notUpdatedLine));
    EXPECT_EQ(view.line2, textOf(powerCycleLine));
    EXPECT_EQ(notices, 6);

    noteRunStarted(model);
    view = currentView(model);
    EXPECT_TRUE(view.runActive);
    EXPECT_EQ(view.line1, L"");
    EXPECT_EQ(view.line2, L"");

    // A window that took its notice away is not called any more.
    setChangedNotice(model, {});
    noteRunEnded(model);
    EXPECT_EQ(notices, 7);
}

TEST(WindowModel, CommandsDependOnWhetherARunIsActive) {
    struct Case {
        bool runActive;
        WindowCommand command;
        WindowAction expected;
    };
    const Case cases[] = {
        {false, WindowCommand::UpdateFirmware, WindowAction::StartRun},
        {true, WindowCommand::UpdateFirmware, WindowAction::None},
        {false, WindowCommand::Exit, WindowAction::Close},
        {true, WindowCommand::Exit, WindowAction::AskExitQuestion},
        {false, WindowCommand::About, WindowAction::ShowAbout},
        {true, WindowCommand::About, WindowAction::ShowAbout},
    };
    for (const Case& c : cases) {
        WindowModel model;
        if (c.runActive) noteRunStarted(model);
        EXPECT_EQ(forwardCommand(model, c.command), c.expected)
            << "run active " << c.runActive << ", command " << static_cast<int>(c.command);
        EXPECT_EQ(exitNeedsConfirming(currentView(model)), c.runActive);
    }
}

// Whole runs on the simulated device in virtual time, started as a window
// starts them, on their own thread.
class WindowModelRunTest : public ::testing::Test {
protected:
    void SetUp() override {
        resetServices();
        useScenario("app-older");
        services().writeDiagnostic = [](std::string_view) {};
        services().userInterface.showWarning = [this](const char* text) { boxes.push_back(text); };
        feedModelFromRun(services().userInterface, model);
    }

    void TearDown() override {
        waitUntilNoRunActive();
        resetServices();
    }

    static void useScenario(const char* name) {
        sim::BusConfig config;
        ASSERT_TRUE(sim::scenarioConfig(name, config)) << name;
        sim::resetBus(config);
        services().library = sim::simulatedLibrary();
        services().clock = sim::simulatedClock();
    }

    // Runs once to its end while this thread keeps reading the model, as a
    // window's thread draws it during a run.
    RunOutcome runWhileDrawing() {
        if (!startWindowRun(model)) return RunOutcome::None;
        while (isRunActive()) {
            const WindowView view = currentView(*model);
            for (const std::wstring* line : {&view.line1, &view.line2})
                if (!line->empty()) drawn.insert(*line);
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        waitUntilNoRunActive();
        return lastRunOutcome();
    }

    // Every line the window could have drawn is one a run painted, whole.
    void expectOnlyWholeLinesDrawn() const {
        std::set<std::wstring> painted;
        for (const StatusLine& line :
             {updatingLine, doNotTurnOffLine, updateOkLine, notUpdatedLine, powerCycleLine})
            painted.insert(textOf(line));
        for (const std::wstring& line : drawn) EXPECT_TRUE(painted.count(line)) << line.size();
    }

    std::shared_ptr<WindowModel> model = std::make_shared<WindowModel>();
    std::vector<std::string> boxes;
    std::set<std::wstring> drawn;
};

TEST_F(WindowModelRunTest, ANewRunNeverShowsTheLastRunsOutcome) {
    std::atomic<int> notices = 0;
    setChangedNotice(*model, [&] { ++notices; });
    ASSERT_EQ(runWhileDrawing(), RunOutcome::Updated);
    WindowView view = currentView(*model);
    EXPECT_FALSE(view.runActive);
    EXPECT_EQ(view.line1, textOf(updateOkLine));
    EXPECT_EQ(view.line2, textOf(powerCycleLine));
    EXPECT_EQ(view.progressTotal, 0u);
    EXPECT_GT(notices, 0);

    // What the window shows during the second run's pause between its
    // discoveries.
    std::vector<WindowView> duringPause;
    const Clock simulated = services().clock;
    simulated.sleepMilliseconds(modeSwitchPauseMilliseconds);  // the device restarts
    services().clock.sleepMilliseconds = [&](uint32_t milliseconds) {
        duringPause.push_back(currentView(*model));
        simulated.sleepMilliseconds(milliseconds);
    };
    ASSERT_EQ(runWhileDrawing(), RunOutcome::Updated);
    ASSERT_FALSE(duringPause.empty());
    EXPECT_TRUE(duringPause.front().runActive);
    EXPECT_EQ(duringPause.front().line1, L"");
    EXPECT_EQ(duringPause.front().line2, L"");

    // A third run finds no device: its box comes up beside an empty window.
    useScenario("no-device");
    ASSERT_EQ(runWhileDrawing(), RunOutcome::NoDevice);
    EXPECT_EQ(boxes.size(), 1u);
    view = currentView(*model);
    EXPECT_FALSE(view.runActive);
    EXPECT_EQ(view.line1, L"");
    EXPECT_EQ(view.line2, L"");
    expectOnlyWholeLinesDrawn();
}

TEST_F(WindowModelRunTest, ARefusedStartLeavesTheActiveRunsLinesAlone) {
    useScenario("newer-firmware");
    // The run waits at the downgrade question until the second start was tried.
    std::promise<void> asked;
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    services().userInterface.askQuestion = [&](const char*, const char*) {
        asked.set_value();
        released.wait();
        return Answer::No;
    };
    ASSERT_TRUE(startWindowRun(model));
    asked.get_future().wait();

    EXPECT_EQ(forwardCommand(*model, WindowCommand::UpdateFirmware), WindowAction::None);
    EXPECT_FALSE(startWindowRun(model));
    const WindowView view = currentView(*model);
    EXPECT_TRUE(view.runActive);
    EXPECT_EQ(view.line1, textOf(updatingLine));
    EXPECT_EQ(view.line2, textOf(doNotTurnOffLine));

    release.set_value();
    waitUntilNoRunActive();
    EXPECT_EQ(currentView(*model).line1, textOf(notUpdatedLine));
    EXPECT_FALSE(currentView(*model).runActive);
}

}  // namespace
}  // namespace tavrix
