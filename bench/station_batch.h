#pragma once
// One `tavrix-update --all` batch as a user would start it: its own process
// group, standard input from /dev/null, standard output and error captured.
// What it cost (wall time, and the processor time of the program and every
// update run it waited for) and whether it updated every unit it was given.
#include <string>
#include <vector>

namespace tavrix::bench {

struct StationBatch {
    bool allUpdated = false;      // exit 0 and a summary of units == updated == ports
    std::string failure;          // why not, in one sentence
    double wallSeconds = 0;
    double cpuSeconds = 0;        // user + system of the program and its children
    std::string lastOutputLine;   // the summary, or what came instead
    std::string errorOutput;      // standard error, kept for a failure's report
};

// Runs `program --all --json --simulate=SCENARIO --path P...` once; stops
// the whole process group after timeoutSeconds.
StationBatch runStationBatch(const std::string& program, const std::string& scenario,
                             const std::vector<std::string>& ports, double timeoutSeconds);

}  // namespace tavrix::bench
