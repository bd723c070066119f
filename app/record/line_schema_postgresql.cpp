#include "app/record/line_schema.h"

#include <cstdlib>
#include <iterator>

namespace tavrix {
namespace {

// The same columns as the local file's; a row reaches the server only once
// finished, so the view has no "writing" count.
constexpr const char* lineSchemaVersion1 = R"(
CREATE TABLE IF NOT EXISTS updates (
    id text PRIMARY KEY,
    started_ms bigint NOT NULL,
    ended_ms bigint,
    duration_ms bigint,
    host text,
    station text,
    program_version text,
    front_end text,
    port_path text,
    serial text,
    device_code integer,
    version_before text,
    version_after text,
    image_name text,
    image_sha256 text,
    image_size bigint,
    pages_written integer,
    pages integer,
    result text NOT NULL,
    reason_code text,
    reason text,
    end_page integer,
    stop_signal text,
    received_at timestamptz NOT NULL DEFAULT now()
);
CREATE INDEX IF NOT EXISTS updates_by_start ON updates (started_ms);
CREATE INDEX IF NOT EXISTS updates_by_station ON updates (station, started_ms);
CREATE OR REPLACE VIEW updates_per_day AS
    SELECT (to_timestamp(started_ms / 1000.0) AT TIME ZONE 'UTC')::date AS day, station,
           count(*) AS total,
           count(*) FILTER (WHERE result = 'updated') AS updated,
           count(*) FILTER (WHERE result = 'not updated') AS not_updated,
           count(*) FILTER (WHERE result = 'interrupted') AS interrupted
    FROM updates GROUP BY 1, 2;
)";

// Step i takes the server from version i to i + 1.
constexpr const char* lineMigrations[] = {lineSchemaVersion1};
static_assert(std::size(lineMigrations) == lineSchemaVersion);

}  // namespace

bool prepareLineSchema(LineConnection& connection, const LineBudget& budget, std::string& why) {
    // Stations starting at once: the lock makes one of them create the
    // tables while the others wait, then find them made.
    std::string version;
    if (!connection.run("BEGIN; SELECT pg_advisory_xact_lock(7305421); CREATE TABLE IF NOT "
                        "EXISTS tavrix_schema (version integer NOT NULL); SELECT "
                        "coalesce(max(version), 0) FROM tavrix_schema",
                        {}, budget, why, &version))
        return false;
    const int found = std::atoi(version.c_str());
    if (found > lineSchemaVersion) {
        connection.run("ROLLBACK", {}, budget, why);
        why = "the line's database holds tables of version " + std::to_string(found) +
              ", newer than this program's " + std::to_string(lineSchemaVersion) + "; nothing sent";
        connection.close();
        return false;
    }
    std::string steps;
    for (int step = found; step < lineSchemaVersion; ++step) steps += lineMigrations[step];
    if (found < lineSchemaVersion)
        steps += "DELETE FROM tavrix_schema; INSERT INTO tavrix_schema VALUES (" +
                 std::to_string(lineSchemaVersion) + ");";
    return connection.run(steps + "COMMIT", {}, budget, why);
}

}  // namespace tavrix
