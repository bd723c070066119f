// A unit's report lines folded into its row, and the row as the station
// shows it: JSON Lines (fields and order are for a line's logs), plain
// lines, the table and the summary.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/station/live_table.h"
#include "app/host/exit_statuses.h"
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

    // An end stays the end, whatever the unit's run still got out.
    const UnitRow stopped =
        rowAfter({R"({"state":"writing","page":16,"pages":67})",
                  R"({"state":"failed","reason":"stopped by SIGTERM at page 16 of 67"})",
                  R"({"state":"writing","page":17,"pages":67})", R"({"state":"done"})"});
    EXPECT_EQ(stopped.state, UnitState::Failed);
    EXPECT_EQ(stopped.reason, "stopped by SIGTERM at page 16 of 67");
    EXPECT_EQ(stopped.page, 16u);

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
              R"("pages":67,"from":"1.0","to":"1.2","result":null,"reason":null,"next_step":null,)"
              R"("record_id":null,"station":null,"image_sha256":null,"reason_code":null,)"
              R"("duration_ms":null,"not_on_record":null})"
              "\n");
    row.state = UnitState::Failed;
    row.reason = "a \"quoted\" reason";
    row.port.clear();
    row.recordId = "id";
    row.station = "line-3";
    row.imageSha256 = "ab";
    row.reasonCode = "write-failed";
    row.durationMs = 1200;
    row.recordNote = "not on record: disk full";
    EXPECT_EQ(changeJson(row, "T"),
              R"({"time":"T","port":null,"serial":"2012","state":"failed","page":null,)"
              R"("pages":null,"from":"1.0","to":"1.2","result":"not updated",)"
              R"("reason":"a \"quoted\" reason","next_step":null,"record_id":"id",)"
              R"("station":"line-3","image_sha256":"ab","reason_code":"write-failed",)"
              R"("duration_ms":1200,"not_on_record":"disk full"})"
              "\n");
    EXPECT_EQ(changeLine(row), "the unit (2012): not updated: a \"quoted\" reason; not on record: disk full\n");
    // No version is a state, not a number: null, as in --list --json.
    row.toVersion = "no version";
    EXPECT_NE(changeJson(row, "T").find(R"("from":"1.0","to":null,)"), std::string::npos);
}

// What the operator has to do comes from how the unit ended, once, in the
// row; the lines and JSON Lines name it after the state.
TEST(StationOutput, EachEndSaysWhatTheOperatorHasToDo) {
    const struct {
        const char* name;
        UnitState state;
        const char* port;
        bool unitLeft;
        int stopSignal;
        NextStep step;
    } cases[] = {
        {"updated at a port", UnitState::Done, "1-2", false, 0, NextStep::TakeOff},
        {"updated, no port paths", UnitState::Done, "", false, 0, NextStep::TakeOff},
        {"failed at a port", UnitState::Failed, "1-2", false, 0, NextStep::Replug},
        {"failed, no port paths", UnitState::Failed, "", false, 0, NextStep::TakeOff},
        {"failed, left the bus", UnitState::Failed, "1-2", true, 0, NextStep::None},
        {"stopped by a signal", UnitState::Failed, "1-2", false, 15, NextStep::None},
        {"still writing", UnitState::Writing, "1-2", false, 0, NextStep::None},
        {"left its port", UnitState::Left, "1-2", false, 0, NextStep::None},
    };
    for (const auto& c : cases) {
        UnitRow row;
        row.state = c.state;
        row.port = c.port;
        row.unitLeft = c.unitLeft;
        row.stopSignal = c.stopSignal;
        row.nextStep = NextStep::Replug;  // a stale step does not stay
        decideNextStep(row);
        EXPECT_EQ(row.nextStep, c.step) << c.name;
    }

    UnitRow row = rowAfter({R"({"from":"1.0"})", R"({"state":"done"})"});
    row.port.clear();
    decideNextStep(row);
    EXPECT_EQ(changeLine(row), "the unit: updated, 1.0 -> 1.2; take the unit off\n");
    EXPECT_EQ(stateText(row), "updated; take the unit off");
    EXPECT_NE(changeJson(row, "T").find(R"("result":"updated","reason":null,)"
                                        R"("next_step":"take the unit off",)"),
              std::string::npos);
    row = rowAfter({R"({"state":"failed","reason":"CRC Mismatch on Page"})"});
    decideNextStep(row);
    EXPECT_EQ(changeLine(row), "1-2: not updated: CRC Mismatch on Page; replug the unit\n");
    EXPECT_NE(changeJson(row, "T").find(R"("next_step":"replug the unit",)"), std::string::npos);
}

// The unit went from the bus in its writing: where, and the write error
// as the detail, in place of what the run thought of a unit still there.
TEST(StationOutput, AUnitThatLeftTheBusSaysWhere) {
    UnitRow row = rowAfter({R"({"state":"writing","page":30,"pages":67})",
                            R"({"warning":"Error Writing Page"})",
                            R"({"state":"failed","reason":"Error Writing Page (page 30 of 67): it waits"})"});
    markUnitLeft(row);
    decideNextStep(row);
    EXPECT_EQ(row.reason, "the unit left the bus at page 30 of 67: Error Writing Page");
    EXPECT_EQ(changeLine(row), "1-2: not updated: the unit left the bus at page 30 of 67: Error "
                               "Writing Page\n");
    // Gone before any page: no page to name.
    UnitRow early = rowAfter({R"({"state":"failed","reason":"no device found at this port"})"});
    markUnitLeft(early);
    EXPECT_EQ(early.reason, "the unit left the bus");
}

// The page's header: the image with its whole digest (the page shows its
// start), the counts, and whether a stop was asked.
TEST(StationOutput, PageHeaderNamesTheImageWithItsDigest) {
    PageStatus status;
    status.stationName = "bench-3";
    status.imageName = "built-in";
    status.imageVersion = "1.2";
    status.imageSha256 = std::string(64, 'a');
    status.updated = 2;
    status.stopping = true;
    EXPECT_EQ(pageStatusJson(status),
              R"({"station":"bench-3","image":{"name":"built-in","version":"1.2","sha256":")" +
                  std::string(64, 'a') +
                  R"("},"updated":2,"not_updated":0,"being_written":0,"stopping":true,)"
                  R"("today":null,"not_on_line_database":null})");
    status.imageSha256.clear();
    EXPECT_NE(pageStatusJson(status).find(R"("sha256":null)"), std::string::npos);
    // With a record, today's rows of this station; with a line, what it lacks.
    status.updatedToday = 40;
    status.notUpdatedToday = 3;
    status.notOnLineDatabase = 7;
    EXPECT_NE(pageStatusJson(status).find(
                  R"("today":{"updated":40,"not_updated":3},"not_on_line_database":7})"),
              std::string::npos);
}

// The summary in port order, whatever order the units ended in; units
// without port paths in the order they ended.
TEST(StationOutput, SummaryComesInPortOrder) {
    std::vector<UnitRow> rows;
    for (const char* port : {"1-10", "1-2.4", "2-1", "1-2", "1-3"}) {
        UnitRow row = rowAfter({R"({"state":"done"})"});
        row.port = port;
        rows.push_back(row);
    }
    std::vector<std::string> ordered;
    for (const UnitRow& row : rowsInPortOrder(rows)) ordered.push_back(row.port);
    EXPECT_EQ(ordered, (std::vector<std::string>{"1-2", "1-2.4", "1-3", "1-10", "2-1"}));
    const std::string text = summaryText(rows);
    EXPECT_LT(text.find("  1-3 "), text.find("  1-10 ")) << text;
}

// A unit updated but not on record is said in its row and the summary, and
// the station's status is 5 only when nothing worse happened.
TEST(StationOutput, AUnitNotOnRecordIsSaidAndCounted) {
    UnitRow done = rowAfter({R"({"from":"1.0"})", R"({"state":"done"})"});
    done.port = "1-1";
    done.recordNote = "not on record: database is locked";
    UnitRow other = rowAfter({R"({"state":"done"})"});
    EXPECT_EQ(summaryText({done, other}),
              "summary: 2 of 2 units updated; 1 not on record\n"
              "  1-1       -                 1.0 -> 1.2    updated; not on record: database is locked\n"
              "  1-2       -                 1.2           updated\n");
    EXPECT_EQ(summaryJson({done, other}, "T"),
              R"({"time":"T","summary":{"units":2,"updated":2,"not_updated":0,"not_on_record":1}})"
              "\n");
    EXPECT_EQ(stationExitStatus({done, other}, 0), exitNotOnRecord);
    UnitRow failed = rowAfter({R"({"state":"failed","reason":"Error Writing Page"})"});
    EXPECT_EQ(stationExitStatus({done, failed}, 0), exitNotUpdated);
    EXPECT_EQ(stationExitStatus({other}, 0), exitUpdated);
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
    // A unit leaves its port, or, where the library tells no port paths, the bus.
    UnitRow left = done;
    left.state = UnitState::Left;
    EXPECT_EQ(changeLine(left), "1-1: left its port\n");
    left.port.clear();
    left.serial = "2012";
    EXPECT_EQ(changeLine(left), "the unit (2012): left the bus\n");
}

TEST(StationOutput, FittedTextCutsAtAWordNearTheEdgeAndSaysSo) {
    const struct {
        const char* text;
        std::size_t width;
        const char* fitted;
    } cases[] = {
        {"updated", 7, "updated"},
        {"updated", 6, "updat\u2026"},
        {"not updated: CRC Mismatch on Page 3", 20, "not updated: CRC\u2026"},
        // The space right at the cut is the boundary itself.
        {"not updated: CRC Mismatch", 17, "not updated: CRC\u2026"},
        // No space near: the word is cut, not the whole text dropped.
        {"abcdefghijklmnopqrstuvwxyz", 10, "abcdefghi\u2026"},
        // A cut text keeps within its columns when it holds a "…" itself.
        {"its bootloader\u2026 Press Ctrl-C again", 16, "its bootloader\u2026"},
        {"x", 0, ""},
    };
    for (const auto& c : cases) {
        const std::string fitted = fittedText(c.text, c.width);
        EXPECT_EQ(fitted, c.fitted) << c.text << " in " << c.width;
        EXPECT_LE(displayWidth(fitted), c.width) << c.text;
    }
}

// A unit being written, one updated from a long version, and one that
// failed with a long reason: at each terminal width STATE shows with the
// next step whole, a reason too long for its row goes whole on the lines
// below it, and no two columns touch.
TEST(StationOutput, TableGivesStateItsRoomFirstAtEveryWidth) {
    const std::string reason =
        "CRC Mismatch on Page 12: the device waits in its bootloader without complete firmware";
    UnitRow writing =
        rowAfter({R"({"from":"1.0"})", R"({"state":"writing","page":41,"pages":67})"});
    UnitRow updated = rowAfter({R"({"from":"255.255"})", R"({"state":"done"})"});
    UnitRow failed = rowAfter({R"({"state":"failed","reason":")" + reason + "\"}"});
    writing.port = "1-1";
    updated.port = "1-3.4.2";
    for (UnitRow* row : {&writing, &updated, &failed}) {
        row->serial = "2012";
        decideNextStep(*row);
    }
    const std::vector<UnitRow> rows{writing, updated, failed};

    for (const std::size_t width :
         {std::size_t{30}, std::size_t{40}, std::size_t{80}, std::size_t{120}, std::size_t{180}}) {
        SCOPED_TRACE(width);
        std::vector<std::size_t> lineRows;
        const std::vector<std::string> lines = tableLines(rows, width, nullptr, &lineRows);
        ASSERT_GE(lines.size(), 4u);
        ASSERT_EQ(lineRows.size(), lines.size());
        for (const std::string& line : lines) EXPECT_LE(displayWidth(line), width) << line;
        EXPECT_NE(lines[0].find("STATE"), std::string::npos) << lines[0];
        EXPECT_NE(lines[1].find("writing page 41 of 67"), std::string::npos) << lines[1];
        EXPECT_NE(lines[2].find("updated; take the unit off"), std::string::npos) << lines[2];
        // The columns line up: STATE starts where each row's state does.
        const std::size_t stateColumn = lines[0].find("STATE");
        EXPECT_EQ(lines[1].find("writing"), stateColumn);
        EXPECT_EQ(lines[3].find("not updated"), stateColumn);
        // The version, when shown, never runs into the state.
        EXPECT_EQ(lines[2].find("1.2updated"), std::string::npos) << lines[2];
        EXPECT_EQ(lines.back().find("\u2026"), std::string::npos) << "a cut: " << lines.back();
        if (width >= 180) {
            ASSERT_EQ(lines.size(), 4u);
            EXPECT_NE(lines[3].find("not updated: " + reason + "; replug the unit"),
                      std::string::npos)
                << lines[3];
            continue;
        }
        // The row keeps its next step; the reason follows whole, its own lines
        // belonging to the failed row.
        EXPECT_EQ(lines[3].substr(stateColumn), "not updated; replug the unit");
        std::string shown;
        for (std::size_t index = 4; index < lines.size(); ++index) {
            EXPECT_EQ(lineRows[index], 2u);
            EXPECT_EQ(lines[index].find_first_not_of(' '), stateColumn + 2) << lines[index];
            shown += (shown.empty() ? "" : " ") + lines[index].substr(stateColumn + 2);
        }
        EXPECT_EQ(shown, reason);
    }
    // Roomy: every column shows, two spaces apart at least.
    const std::vector<std::string> wide = tableLines(rows, 120);
    EXPECT_EQ(wide[2].rfind("1-3.4.2  ", 0), 0u) << wide[2];
    EXPECT_NE(wide[2].find("255.255 -> 1.2  updated"), std::string::npos) << wide[2];
}

TEST(StationOutput, SummaryKeepsWholeReasonsAndApartColumns) {
    const std::string reason(150, 'r');
    UnitRow updated = rowAfter({R"({"from":"255.255"})", R"({"state":"done"})"});
    updated.serial = "a-serial-longer-than-its-room";
    const UnitRow failed = rowAfter({R"({"state":"failed","reason":")" + reason + "\"}"});
    const std::string text = summaryText({updated, failed});
    EXPECT_NE(text.find("a-serial-longer-than-its-room  255.255 -> 1.2  updated\n"),
              std::string::npos)
        << text;
    EXPECT_NE(text.find("not updated: " + reason + "\n"), std::string::npos) << text;
}

// Drawn over itself, the table needs its header, its rows and the line the
// cursor waits on; taller, it gives way to plain lines.
TEST(LiveTable, FitsOnlyWhenTheCursorCanGoBackOverIt) {
    const struct {
        std::size_t rows;
        std::size_t lines;
        bool fits;
    } cases[] = {{4, 10, true}, {8, 10, true}, {9, 10, false}, {8, 8, false}, {0, 2, true},
                 {1, 2, false}, {100, 24, false}};
    for (const auto& c : cases)
        EXPECT_EQ(tableFits(c.rows, {80, c.lines}), c.fits) << c.rows << " rows, " << c.lines;

    // Each draw goes back over the last; the summary takes the table's place.
    LiveTable table;
    const std::vector<UnitRow> rows{rowAfter({}), rowAfter({})};
    const std::string first = liveTableText(table, rows, true, {40, 10});
    EXPECT_EQ(first.rfind("\rPORT", 0), 0u) << first;
    table.changed = true;
    EXPECT_EQ(liveTableText(table, rows, true, {40, 10}).rfind("\x1b[3A\rPORT", 0), 0u);
    EXPECT_EQ(clearedLiveTable(table), "\x1b[3A\r\x1b[J");
    EXPECT_EQ(clearedLiveTable(table), "");
}

}  // namespace
}  // namespace tavrix
