/*
 * Runs the station as a child process over a simulated bus where a finished unit gives way to a
 * fresh one, then checks that two units were each written once. runSwap follows two sources side
 * by side: the station's JSON Lines through a pipe, and the bus record, a file read again each
 * round to see when the bench is empty. Then, or at the deadline, it sends SIGTERM, reads to the
 * end of the output and compares record, lines and exit status. Disagreements gather in the
 * SwapRun, and swapMismatchTable prints them.
 */
#include "tests/station/station_swap.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace tavrix::stationsweep {
namespace {

using Clock = std::chrono::steady_clock;

// A swap takes some 15 s; this only keeps a station that never takes the
// fresh unit from hanging the sweep.
constexpr auto swapDeadline = std::chrono::seconds(120);

std::string fileText(const std::string& path) {
    // A file that is not there yet reads as empty text, so the loop in runSwap can ask before the
    // bus record exists.
    std::ifstream file(path);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

// "writes per unit 1 1" of the bus record's one device; "" before a fresh
// unit took its place.
std::string writesPerUnit(const std::string& record) {
    const std::string key = "writes per unit ";
    const std::size_t at = record.find(key);
    if (at == std::string::npos) return {};
    // With the key at 10, its 16 characters put the value at 26; a newline at 29 gives 29 - 10 -
    // 16 = 3 characters, "1 1". Without a newline, npos as the count takes the rest of the text.
    const std::size_t end = record.find('\n', at);
    return record.substr(at + key.size(), end == std::string::npos ? end : end - at - key.size());
}

// Both units written and the fresh one taken off in its turn: the bench
// is empty for good.
bool swapOver(const std::string& record) {
    return writesPerUnit(record) == "1 1" && record.find(", gone") != std::string::npos;
}

}  // namespace

std::vector<uint32_t> swapRestarts() { return {100, 150, 200, 300, 500, 1500}; }

SwapRun runSwap(const std::string& program, const std::string& simulatedLibrary,
                uint32_t restartMilliseconds) {
    SwapRun run;
    run.restartMilliseconds = restartMilliseconds;
    auto mismatch = [&run](const std::string& what) { run.mismatches.push_back(what); };
    std::string pattern =
        (std::filesystem::temp_directory_path() / "tavrix-station-swap-XXXXXX").string();
    if (!mkdtemp(pattern.data())) {
        mismatch("no folder for the bus record");
        return run;
    }
    const std::string record = pattern + "/record";
    const std::string scenario = "bench-swap-" + std::to_string(restartMilliseconds);
    // Made before the fork: runs may go side by side in threads, and a
    // forked child of a threaded process may only exec.
    std::vector<std::string> environment{
        "TAVRIX_SIM_SHARED_BUS=swap-" + std::to_string(getpid()) + "-" +
            std::to_string(restartMilliseconds),
        "TAVRIX_SIM_SCENARIO=" + scenario, "TAVRIX_SIM_BUS_RECORD=" + record};
    // Inherited TAVRIX_SIM_ variables are left out, so the three set above are the ones the
    // station sees.
    for (char** variable = environ; *variable; ++variable)
        if (std::string_view(*variable).rfind("TAVRIX_SIM_", 0) != 0) environment.emplace_back(*variable);
    std::vector<char*> envp;
    // envp points into the strings of environment, which must not grow or change from here until
    // execve.
    for (std::string& variable : environment) envp.push_back(variable.data());
    envp.push_back(nullptr);
    const char* argv[] = {program.c_str(), "--station", "--json", "--device-library",
                          simulatedLibrary.c_str(), nullptr};
    int output[2];
    if (pipe2(output, O_CLOEXEC) != 0) return run;
    const int nothing = open("/dev/null", O_RDWR | O_CLOEXEC);
    const pid_t child = fork();
    if (child < 0) return run;
    if (child == 0) {
        // dup2 makes copies without O_CLOEXEC, so these three survive execve while the original
        // descriptors close.
        dup2(nothing, STDIN_FILENO);
        dup2(nothing, STDERR_FILENO);
        dup2(output[1], STDOUT_FILENO);
        execve(program.c_str(), const_cast<char* const*>(argv), envp.data());
        _exit(127);
    }
    close(nothing);
    // The parent's write end must go, or read would never report the end of the output.
    close(output[1]);
    const auto deadline = Clock::now() + swapDeadline;
    std::string lines;
    bool stopped = false;
    for (bool open = true; open;) {
        pollfd watched{output[0], POLLIN, 0};
        // The 100 ms timeout lets the bus record be checked while the station prints nothing.
        if (poll(&watched, 1, 100) > 0) {
            char buffer[4096];
            const ssize_t got = read(output[0], buffer, sizeof buffer);
            if (got <= 0)
                open = false;
            else
                lines.append(buffer, static_cast<std::size_t>(got));
        }
        if (!stopped && (swapOver(fileText(record)) || Clock::now() > deadline)) {
            if (Clock::now() > deadline) mismatch("the bench was not empty within the deadline");
            // Sent once. The loop goes on until the pipe closes, so what the station prints while
            // ending is still read.
            kill(child, SIGTERM);
            stopped = true;
        }
    }
    close(output[0]);
    int status = 0;
    if (waitpid(child, &status, 0) == child)
        run.exitStatus = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    const std::string recorded = fileText(record);
    std::filesystem::remove_all(pattern);

    run.writesPerUnit = writesPerUnit(recorded);
    if (run.writesPerUnit != "1 1")
        mismatch("writes per unit \"" + run.writesPerUnit + "\", not each unit once");
    if (recorded.find("most units written at once: 1\n") == std::string::npos)
        mismatch("units written at once");
    unsigned done = 0;
    nlohmann::json summary;
    std::istringstream changes(lines);
    for (std::string line; std::getline(changes, line);) {
        const nlohmann::json change = nlohmann::json::parse(line, nullptr, false);
        if (!change.is_object()) continue;
        if (change.contains("summary")) summary = change["summary"];
        // Counts lines, not units: a unit shown done twice would make 3 and be a mismatch.
        if (change.value("state", "") == "done") ++done;
    }
    if (done != 2) mismatch(std::to_string(done) + " units shown done, not 2");
    // Without a summary line the value is still null, which differs as well.
    if (summary != nlohmann::json{{"units", 2}, {"updated", 2}, {"not_updated", 0}})
        mismatch("summary " + summary.dump());
    if (run.exitStatus != 0) mismatch("exit status " + std::to_string(run.exitStatus) + ", not 0");
    return run;
}

std::string swapMismatchTable(const std::vector<SwapRun>& runs) {
    std::size_t mismatches = 0;
    for (const SwapRun& run : runs) mismatches += run.mismatches.size();
    // The headline counts mismatches, not runs that have one: two from the 100 ms run among six
    // runs give "6 runs, 2 mismatches" and two lines starting "restart 100 ms".
    std::string text = "station swap: " + std::to_string(runs.size()) + " runs, " +
                       std::to_string(mismatches) + " mismatches\n";
    for (const SwapRun& run : runs)
        for (const std::string& what : run.mismatches)
            text += "restart " + std::to_string(run.restartMilliseconds) + " ms: " + what + "\n";
    return text;
}

}  // namespace tavrix::stationsweep
