// A unit's reports as the station reads them: whole lines only, a line cut
// between two reads joined again, and the end of the pipe seen only once
// the unit's end is closed, not while it is merely quiet.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "app/station/unit_process.h"

namespace tavrix {
namespace {

class UnitLines : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(pipe2(ends, O_NONBLOCK | O_CLOEXEC), 0);
        process.output = ends[0];
    }
    void TearDown() override {
        if (ends[1] >= 0) close(ends[1]);
        if (process.output >= 0) close(process.output);
    }
    void unitWrites(const std::string& text) {
        ASSERT_EQ(write(ends[1], text.data(), text.size()), static_cast<ssize_t>(text.size()));
    }
    std::vector<std::string> read(bool expectOpen) {
        std::vector<std::string> lines;
        EXPECT_EQ(readUnitLines(process, lines), expectOpen);
        return lines;
    }

    int ends[2] = {-1, -1};
    UnitProcess process;
};

TEST_F(UnitLines, HandsOverWholeLinesAndKeepsACutOneUntilItEnds) {
    EXPECT_TRUE(read(true).empty());  // quiet is not the end
    unitWrites("{\"state\":\"switching\"}\n{\"state\":\"wri");
    EXPECT_EQ(read(true), std::vector<std::string>{"{\"state\":\"switching\"}"});
    unitWrites("ting\"}\n\n{\"page\":1}\n");
    EXPECT_EQ(read(true),
              (std::vector<std::string>{"{\"state\":\"writing\"}", "", "{\"page\":1}"}));
}

TEST_F(UnitLines, TheEndOfThePipeClosesItAndDropsNoWholeLine) {
    unitWrites("{\"state\":\"done\"}\nunended");
    close(ends[1]);
    ends[1] = -1;
    EXPECT_EQ(read(false), std::vector<std::string>{"{\"state\":\"done\"}"});
    EXPECT_EQ(process.output, -1);
    EXPECT_TRUE(read(false).empty());  // read again once ended: nothing, no error
}

}  // namespace
}  // namespace tavrix
