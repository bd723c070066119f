// The run happens off the calling thread, and only one run is active at a time.
#include <future>
#include <thread>

#include "run_fixture.h"

namespace tavrix::testing {
namespace {

TEST_F(RunFixture, RunsOnItsOwnThreadAndRefusesASecondStart) {
    useScenario("newer-firmware");
    // The run stops at the downgrade question until the test has tried a
    // second start, so the first run is surely still active then.
    std::promise<std::thread::id> asked;
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    services().userInterface.askQuestion = [&](const char*, const char*) {
        asked.set_value(std::this_thread::get_id());
        released.wait();
        return Answer::Yes;
    };

    ASSERT_TRUE(startUpdateRun());
    const std::thread::id runThread = asked.get_future().get();
    EXPECT_NE(runThread, std::this_thread::get_id());
    EXPECT_TRUE(isRunActive());
    EXPECT_FALSE(startUpdateRun());
    RunOutcome ignored;
    EXPECT_FALSE(runUpdateHere(ignored));

    release.set_value();
    waitUntilNoRunActive();
    EXPECT_FALSE(isRunActive());
    EXPECT_EQ(lastRunOutcome(), RunOutcome::Updated);
    // Once it has ended, the next run may start.
    services().clock.sleepMilliseconds(modeSwitchPauseMilliseconds);
    ASSERT_TRUE(startUpdateRun());
    waitUntilNoRunActive();
}

}  // namespace
}  // namespace tavrix::testing
