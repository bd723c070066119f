// The logind inhibitor against python3-dbusmock's logind on a private system
// bus (started by with_system_bus.sh): taken before the run touches the
// device, held while the flash is written, and let go when the writing ends,
// whichever way the run ends.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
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

// A bus that takes the connection and never says a word: the deadline
// holds for the connect, the sign-in and the call together.
TEST(ShutdownInhibitor, ASilentBusCostsTheDeadlineOnly) {
    const std::string path = ::testing::TempDir() + "silent-bus-" + std::to_string(getpid());
    const int listening = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
    unlink(path.c_str());
    ASSERT_EQ(bind(listening, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(listen(listening, 4), 0);
    const char* before = std::getenv("DBUS_SYSTEM_BUS_ADDRESS");
    const std::string kept = before ? before : "";
    setenv("DBUS_SYSTEM_BUS_ADDRESS", ("unix:path=" + path).c_str(), 1);

    ShutdownInhibitor inhibitor;
    std::string error;
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(holdShutdownInhibitor(inhibitor, error));
    const auto took = std::chrono::steady_clock::now() - start;
    EXPECT_EQ(error, "the system bus did not answer in time");
    EXPECT_EQ(inhibitor.descriptor, -1);
    // Not a timing test: the deadline itself is the floor, and a run that
    // hung would never come back at all.
    EXPECT_GE(took, std::chrono::milliseconds(inhibitDeadlineMilliseconds));

    setenv("DBUS_SYSTEM_BUS_ADDRESS", kept.c_str(), 1);
    close(listening);
    unlink(path.c_str());
}

struct WritingCase {
    const char* name;
    const char* scenario;
    RunOutcome outcome;
};

void PrintTo(const WritingCase& writingCase, std::ostream* out) {
    *out << writingCase.scenario;
}

class InhibitForThisRun : public testing::RunFixture,
                            public ::testing::WithParamInterface<WritingCase> {};

TEST_P(InhibitForThisRun, HeldFromBeforeTheSwitchUntilTheWritingEnds) {
    useScenario(GetParam().scenario);
    UserInterface& ui = services().userInterface;
    std::vector<std::string> writing;
    ui.showWriting = [&writing](bool on) { writing.push_back(on ? "on" : "off"); };
    // Sampled at the first status line (after the device was told to
    // switch, before the writing) and at the first page written.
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
    inhibitShutdownForThisRun(ui, [&notes](const std::string& why) { notes.push_back(why); });

    EXPECT_EQ(runOnce(), GetParam().outcome);
    // Taken before the run touched the device.
    EXPECT_EQ(beforeWriting, ours);
    EXPECT_EQ(duringWriting, ours);
    EXPECT_EQ(heldOnceSettled(), std::vector<std::string>{});
    // The host's own showWriting is still told.
    EXPECT_EQ(writing, (std::vector<std::string>{"on", "off"}));
    EXPECT_EQ(notes, std::vector<std::string>{});
}

INSTANTIATE_TEST_SUITE_P(
    Outcomes, InhibitForThisRun,
    ::testing::Values(WritingCase{"Updated", "app-older", RunOutcome::Updated},
                      WritingCase{"WriteFailed", "crc-failure", RunOutcome::NotUpdated}),
    [](const ::testing::TestParamInfo<WritingCase>& test) { return std::string(test.param.name); });

// The window's way, run after run with one ui: the writing never waits for
// the answer, and an answer that comes after the writing is let go.
class InhibitWhileWriting : public testing::RunFixture {};

TEST_F(InhibitWhileWriting, NothingIsHeldOnceRunsHaveEnded) {
    useScenario("app-older");
    std::vector<std::string> notes;
    inhibitShutdownWhileWriting(services().userInterface,
                                [&notes](const std::string& why) { notes.push_back(why); });
    EXPECT_EQ(runOnce(), RunOutcome::Updated);
    useScenario("app-older");
    inhibitShutdownWhileWriting(services().userInterface,
                                [&notes](const std::string& why) { notes.push_back(why); });
    EXPECT_EQ(runOnce(), RunOutcome::Updated);
    EXPECT_EQ(heldOnceSettled(), std::vector<std::string>{});
    EXPECT_EQ(notes, std::vector<std::string>{});
}

}  // namespace
}  // namespace tavrix
