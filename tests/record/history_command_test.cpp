// --history over real files: newest first, its filters, each format, the
// summary, and a record that cannot be read.
#include "app/console/history_command.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <nlohmann/json.hpp>

#include "app/console/command_line.h"
#include "app/host/exit_statuses.h"
#include "app/record/record_database.h"
#include "app/record/record_writer.h"
#include "record_folder.h"

namespace tavrix {
namespace {

using test::ClosedAtEnd;
using test::RecordFolder;
using test::sampleRecord;

struct HistoryRun {
    int status = -1;
    std::string out;
    std::string errors;
};

std::string readAll(std::FILE* file) {
    std::rewind(file);
    std::string text;
    for (int c = std::fgetc(file); c != EOF; c = std::fgetc(file)) text += static_cast<char>(c);
    std::fclose(file);
    return text;
}

HistoryRun history(std::vector<std::string> args) {
    args.insert(args.begin(), "--history");
    const CommandLineParse parse = parseCommandLine(args);
    EXPECT_TRUE(parse.ok) << parse.standardError;
    std::FILE* out = std::tmpfile();
    std::FILE* errors = std::tmpfile();
    HistoryRun run;
    run.status = showHistory(parse.options, out, errors);
    run.out = readAll(out);
    run.errors = readAll(errors);
    return run;
}

class HistoryCommand : public ::testing::Test {
protected:
    void SetUp() override {
        RecordDatabase database;
        const ClosedAtEnd closing{database};
        std::string why;
        ASSERT_TRUE(openRecord(path, database, why)) << why;
        UpdateRecord updated = sampleRecord("1-1");
        updated.startedMs = 1'799'000'000'000;  // 2027-01-03T18:13:20Z
        updated.endedMs = updated.startedMs + 8'400;
        ASSERT_TRUE(finishRecord(database, updated, why)) << why;
        UpdateRecord failed = sampleRecord("1-2");
        failed.startedMs = updated.startedMs + 86'400'000;
        failed.endedMs = failed.startedMs + 3'000;
        failed.result = resultNotUpdated;
        failed.reasonCode = "crc-mismatch";
        failed.reason = "CRC Mismatch on Page 41, \"quoted\"";
        failed.endPage = 41;
        ASSERT_TRUE(finishRecord(database, failed, why)) << why;
        newestId = failed.id;
        closeRecord(database);
    }
    RecordFolder folder;
    std::string path = folder.file("updates.sqlite");
    std::string newestId;
};

TEST_F(HistoryCommand, ListsNewestFirstInEachFormat) {
    const HistoryRun lines = history({"--record", path});
    EXPECT_EQ(lines.status, exitUpdated);
    EXPECT_LT(lines.out.find("1-2"), lines.out.find("1-1 ")) << lines.out;
    EXPECT_NE(lines.out.find("not updated (crc-mismatch) at page 41"), std::string::npos)
        << lines.out;

    const HistoryRun json = history({"--record", path, "--json"});
    const nlohmann::json document = nlohmann::json::parse(json.out);
    ASSERT_EQ(document["records"].size(), 2u);
    const nlohmann::json& newest = document["records"][0];
    EXPECT_EQ(newest["id"], newestId);
    EXPECT_EQ(newest["reason_code"], "crc-mismatch");
    EXPECT_EQ(newest["end_page"], 41);
    EXPECT_EQ(newest["duration_ms"], 3000);
    EXPECT_EQ(newest["started"], "2027-01-04T18:13:20.000Z");
    EXPECT_TRUE(document["records"][1]["end_page"].is_null());

    const HistoryRun csv = history({"--record", path, "--csv"});
    EXPECT_EQ(csv.out.rfind("id,started,ended,duration_ms,", 0), 0u) << csv.out;
    // A reason with a comma and quotes stays one field.
    EXPECT_NE(csv.out.find(",\"CRC Mismatch on Page 41, \"\"quoted\"\"\","), std::string::npos)
        << csv.out;
}

TEST_F(HistoryCommand, FiltersByDatePortAndResult) {
    const struct {
        std::vector<std::string> filter;
        std::size_t count;
    } cases[] = {
        {{"--since", "2027-01-04"}, 1},
        {{"--until", "2027-01-03"}, 1},
        {{"--until", "2027-01-04"}, 2},
        {{"--since", "2027-01-04T18:13", "--until", "2027-01-04T18:13"}, 1},
        {{"--path", "1-1"}, 1},
        {{"--result", "not-updated"}, 1},
        {{"--result", "interrupted"}, 0},
    };
    for (const auto& c : cases) {
        std::vector<std::string> args{"--record", path, "--json"};
        args.insert(args.end(), c.filter.begin(), c.filter.end());
        const HistoryRun run = history(args);
        EXPECT_EQ(nlohmann::json::parse(run.out)["records"].size(), c.count) << c.filter[0];
    }
    const HistoryRun badDate = history({"--record", path, "--since", "2027-13-01"});
    EXPECT_EQ(badDate.status, exitUsage);
    EXPECT_NE(badDate.errors.find("'2027-13-01' is not a date"), std::string::npos);
}

TEST_F(HistoryCommand, SummaryCountsPerDayAndStation) {
    const HistoryRun json = history({"--record", path, "--summary", "--json"});
    const nlohmann::json summary = nlohmann::json::parse(json.out)["summary"];
    ASSERT_EQ(summary.size(), 2u);
    EXPECT_EQ(summary[0]["day"], "2027-01-04");
    EXPECT_EQ(summary[0]["not_updated"], 1);
    EXPECT_EQ(summary[1]["updated"], 1);
    EXPECT_EQ(summary[1]["station"], "line-3");
    const HistoryRun csv = history({"--record", path, "--summary", "--csv"});
    EXPECT_NE(csv.out.find("2027-01-03,line-3,1,1,0,0,0\r\n"), std::string::npos) << csv.out;
}

TEST_F(HistoryCommand, SummarySaysWhatIsNotYetOnTheLineOnlyWhenALineWasNamed) {
    const HistoryRun alone = history({"--record", path, "--summary"});
    EXPECT_EQ(alone.out.find("line's database"), std::string::npos) << alone.out;
    EXPECT_FALSE(nlohmann::json::parse(history({"--record", path, "--summary", "--json"}).out)
                     .contains("not_on_line_database"));
    {
        RecordDatabase database;
        const ClosedAtEnd closing{database};
        std::string why;
        ASSERT_TRUE(openRecord(path, database, why)) << why;
        ASSERT_TRUE(keepLineAddress(database, "service=line", why)) << why;
        ASSERT_TRUE(markRecordsSent(database, {newestId}, 1'800'000'000'000, why)) << why;
    }
    const HistoryRun line = history({"--record", path, "--summary"});
    EXPECT_NE(line.out.find("\nnot yet on the line's database: 1\n"), std::string::npos)
        << line.out;
    const HistoryRun json = history({"--record", path, "--summary", "--json"});
    EXPECT_EQ(nlohmann::json::parse(json.out)["not_on_line_database"], 1) << json.out;
}

TEST_F(HistoryCommand, AnUpdateWhoseEndWasNeverKnownIsSaidOnce) {
    {
        RecordDatabase database;
        const ClosedAtEnd closing{database};
        std::string why;
        ASSERT_TRUE(openRecord(path, database, why)) << why;
        UpdateRecord lost = sampleRecord("1-4");
        lost.host = thisHostName();
        ASSERT_TRUE(finishRecord(database, lost, why));
        // As a program killed mid-write leaves it: still writing, no writer.
        lost.result = resultWriting;
        ASSERT_TRUE(finishRecord(database, lost, why));
    }
    const HistoryRun first = history({"--record", path, "--result", "interrupted", "--json"});
    EXPECT_NE(first.errors.find("1 update on record never ended"), std::string::npos)
        << first.errors;
    EXPECT_EQ(nlohmann::json::parse(first.out)["records"].size(), 1u);
    const HistoryRun second = history({"--record", path});
    EXPECT_EQ(second.errors, "");
}

TEST(HistoryTrouble, NoFileIsAnEmptyHistoryAndABadFileAFailure) {
    RecordFolder folder;
    const std::string missing = folder.file("none.sqlite");
    const HistoryRun empty = history({"--record", missing, "--json"});
    EXPECT_EQ(empty.status, exitUpdated);
    EXPECT_EQ(empty.out, "{\"records\":[]}\n");
    EXPECT_NE(empty.errors.find("nothing on record yet in " + missing), std::string::npos);
    std::ifstream probe(missing);
    EXPECT_FALSE(probe.good()) << "reading made a file";

    const std::string text = folder.file("notes.txt");
    std::ofstream(text) << "not a database\n";
    const HistoryRun bad = history({"--record", text});
    EXPECT_EQ(bad.status, exitNotUpdated);
    EXPECT_EQ(bad.out, "");
    EXPECT_NE(bad.errors.find("cannot read the record: " + text + ": file is not a database"),
              std::string::npos)
        << bad.errors;
}

}  // namespace
}  // namespace tavrix
