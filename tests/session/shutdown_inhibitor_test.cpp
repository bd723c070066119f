// The logind inhibitor against python3-dbusmock's logind on a private system
// bus (started by with_system_bus.sh): held while the flash is written, and
// let go when the writing ends, whichever way the run ends.
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "app/session/shutdown_inhibitor.h"
#include "tests/run/run_fixture.h"
#include "tests/session/logind_inhibitors.h"

namespace tavrix {
namespace {

using testing::heldInhibitors;
using testing::heldOnceSettled;
const std::vector<std::string>& ours = testing::programInhibitor;

TEST(ShutdownInhibitor, LogindHoldsItUntilItIsReleased) {
    ShutdownInhibitor inhibitor;
    std::string error;
    ASSERT_TRUE(holdShutdownInhibitor(inhibitor, error)) << error;
    EXPECT_EQ(heldInhibitors(), ours);
    releaseShutdownInhibitor(inhibitor);
    EXPECT_EQ(inhibitor.descriptor, -1);
    EXPECT_EQ(heldOnceSettled(), std::vector<std::string>{});
    // Releasing again is harmless.
    releaseShutdownInhibitor(inhibitor);
}

struct WritingCase {
    const char* name;
    const char* scenario;
    RunOutcome outcome;
};

void PrintTo(const WritingCase& writingCase, std::ostream* out) {
    *out << writingCase.scenario;
}

class InhibitWhileWriting : public testing::RunFixture,
                            public ::testing::WithParamInterface<WritingCase> {};

TEST_P(InhibitWhileWriting, HeldOnlyWhileTheFlashIsWritten) {
    useScenario(GetParam().scenario);
    UserInterface& ui = services().userInterface;
    std::vector<std::string> writing;
    ui.showWriting = [&writing](bool on) { writing.push_back(on ? "on" : "off"); };
    // Sampled at the first status line (before the writing) and at the
    // first page written.
    std::vector<std::string> beforeWriting = {"not sampled"};
    std::vector<std::string> duringWriting = {"not sampled"};
    ui.paintStatusLine = [&beforeWriting, paintLine = ui.paintStatusLine](
                             int y, const wchar_t* text, int count) {
        if (beforeWriting == std::vector<std::string>{"not sampled"})
            beforeWriting = heldInhibitors();
        paintLine(y, text, count);
    };
    ui.showProgress = [&duringWriting](unsigned done, unsigned) {
        if (done == 1) duringWriting = heldInhibitors();
    };
    std::vector<std::string> notes;
    inhibitShutdownWhileWriting(ui, [&notes](const std::string& why) { notes.push_back(why); });

    EXPECT_EQ(runOnce(), GetParam().outcome);
    EXPECT_EQ(beforeWriting, std::vector<std::string>{});
    EXPECT_EQ(duringWriting, ours);
    EXPECT_EQ(heldOnceSettled(), std::vector<std::string>{});
    // The host's own showWriting is still told.
    EXPECT_EQ(writing, (std::vector<std::string>{"on", "off"}));
    EXPECT_EQ(notes, std::vector<std::string>{});
}

INSTANTIATE_TEST_SUITE_P(
    Outcomes, InhibitWhileWriting,
    ::testing::Values(WritingCase{"Updated", "app-older", RunOutcome::Updated},
                      WritingCase{"WriteFailed", "crc-failure", RunOutcome::NotUpdated}),
    [](const ::testing::TestParamInfo<WritingCase>& test) { return std::string(test.param.name); });

}  // namespace
}  // namespace tavrix
