// A unit's report lines folded into its row, and the row as the station
// shows it: JSON Lines (fields and order are for a line's logs), plain
// lines, the table and the summary.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/station/station_output.h"
#include "app/station/unit_row.h"

namespace tavrix {
namespace {

UnitRow rowAfter(const std::vector<std::string>& lines) {
    UnitRow row;
    row.port = "1-2";
    row.toVersion = "1.2";
    for (const std::string& line : lines) applyUnitReport(row, line);
    return row;
}

TEST(UnitReport, FoldsIntoTheRowAndIgnoresWhatIsNotAReport) {
    const UnitRow writing = rowAfter({R"({"state":"switching"})", R"({"from":"1.0"})",
                                      R"({"state":"writing","page":3,"pages":67})"});
    EXPECT_EQ(writing.state, UnitState::Writing);
    EXPECT_EQ(writing.page, 3u);
    EXPECT_EQ(writing.pages, 67u);
    EXPECT_EQ(writing.fromVersion, "1.0");

    const UnitRow failed =
        rowAfter({R"({"warning":"CRC Mismatch on Page "})", R"({"warning":"second"})",
                  R"({"state":"failed","reason":"CRC Mismatch on Page: it waits"})"});
    EXPECT_EQ(failed.state, UnitState::Failed);
    EXPECT_EQ(failed.reason, "CRC Mismatch on Page: it waits");
    EXPECT_EQ(failed.lastWarning, "second");

    // Stray output must not move the row, nor end the station.
    const UnitRow untouched = rowAfter({"", "not json", "[1,2]", R"({"state":"exploded"})",
                                        R"({"state":7})", "{\"state\":\"do"});
    EXPECT_EQ(untouched.state, UnitState::Waiting);

    UnitRow crashed = rowAfter({R"({"warning":"Error Writing Page"})"});
    failUnfinishedRow(crashed, "the unit's process ended by SIGKILL");
    EXPECT_EQ(crashed.state, UnitState::Failed);
    EXPECT_EQ(crashed.reason, "Error Writing Page; the unit's process ended by SIGKILL");
}

TEST(StationOutput, JsonLinesCarryEveryFieldInOrder) {
    UnitRow row = rowAfter({R"({"from":"1.0"})", R"({"state":"writing","page":3,"pages":67})"});
    row.serial = "2012";
    EXPECT_EQ(changeJson(row, "T"),
              R"({"time":"T","port":"1-2","serial":"2012","state":"writing","page":3,)"
              R"("pages":67,"from":"1.0","to":"1.2","result":null,"reason":null})"
              "\n");
    row.state = UnitState::Failed;
    row.reason = "a \"quoted\" reason";
    row.port.clear();
    EXPECT_EQ(changeJson(row, "T"),
              R"({"time":"T","port":null,"serial":"2012","state":"failed","page":null,)"
              R"("pages":null,"from":"1.0","to":"1.2","result":"not updated",)"
              R"("reason":"a \"quoted\" reason"})"
              "\n");
}

TEST(StationOutput, SummaryNamesHowEachUnitEnded) {
    UnitRow done = rowAfter({R"({"from":"1.0"})", R"({"state":"done"})"});
    done.port = "1-1";
    const UnitRow failed = rowAfter({R"({"state":"failed","reason":"Error Writing Page"})"});
    const std::vector<UnitRow> rows{done, failed};
    EXPECT_EQ(summaryText(rows),
              "summary: 1 of 2 units updated\n"
              "  1-1       -                 1.0 -> 1.2    updated\n"
              "  1-2       -                 -             not updated: Error Writing Page\n");
    EXPECT_EQ(summaryJson(rows, "T"),
              R"({"time":"T","summary":{"units":2,"updated":1,"not_updated":1}})"
              "\n");
    EXPECT_EQ(changeLine(done), "1-1: updated, 1.0 -> 1.2\n");
}

TEST(StationOutput, TableKeepsEachLineWithinTheTerminal) {
    const UnitRow failed =
        rowAfter({R"({"state":"failed","reason":"a reason far too long for a narrow terminal"})"});
    const std::vector<std::string> lines = tableLines({failed}, 40);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0].rfind("PORT", 0), 0u);
    for (const std::string& line : lines) EXPECT_LE(line.size(), 40u);
}

}  // namespace
}  // namespace tavrix
