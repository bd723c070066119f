/*
 * Updates one simulated unit in a child station for each mix of fault, stop point and number of
 * SIGTERMs, and checks that the station's output, exit status and record database agree with the
 * device itself. takeReference has to run first: its clean update supplies the flash hash and
 * write count that later runs are measured by. runCase then gives each run its own directory, lets
 * runStation follow the output and send the signals, waits in settle for the device's outcome to
 * come to rest, and hands the results to judge and judgeRecord. Both collect mismatches in the
 * SweepRun, and mismatchTable prints them.
 */
#include "tests/station/station_sweep.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <thread>

#include <nlohmann/json.hpp>

#include "app/record/record_database.h"

namespace tavrix::stationsweep {
namespace {

using Clock = std::chrono::steady_clock;

// One unit a run: the fleet's first port, faults on it alone.
constexpr const char* sweptPort = "1-1";
constexpr int stopSignal = SIGTERM;
// Stops after the first come this far apart, so that each reaches the
// units as a signal of its own rather than merging with the one before.
constexpr auto stopSpacing = std::chrono::milliseconds(300);
// Only keeps a hung station from hanging the sweep: a run takes seconds.
constexpr auto runDeadline = std::chrono::minutes(3);
constexpr int exitNoPermission = 4;

// Ties a fault to its name in case names, the value that switches it on in the child, and the
// words judge looks for. mentionsAny lowers the reason but not these words, so a capital here
// would never match.
struct FaultInfo {
    UnitFault fault;
    const char* name;
    const char* environment;  // TAVRIX_SIM_UNIT_FAULT; "" none
    // Words of which one names this fault in a unit's reason (lower case);
    // empty: any reason will do.
    std::vector<std::string> causeWords;
};

// None stays first because infoOf falls back to the front entry. The list is static, so the
// references infoOf hands out stay valid.
const std::vector<FaultInfo>& faults() {
    static const std::vector<FaultInfo> all{
        {UnitFault::None, "none", "", {}},
        {UnitFault::Crc, "crc", "crc", {"crc"}},
        {UnitFault::LateReply, "late", "late", {}},
        {UnitFault::Unplug, "unplug", "unplug", {"writing page", "unplugged", "left"}},
        {UnitFault::RefusedImage, "refused", "refused", {"device code", "refused", "suit"}},
        {UnitFault::NoPermission, "no-permission", "no-permission", {"permission"}},
    };
    return all;
}

const FaultInfo& infoOf(UnitFault fault) {
    for (const FaultInfo& info : faults())
        if (info.fault == fault) return info;
    return faults().front();
}

// The names serve twice: in case names, and in foldLine, where "switching", "writing" and
// "verifying" are compared with the state the station prints. Renaming one of these three would
// keep its stop from being reached.
const char* stopName(StopAt stop) {
    switch (stop) {
        case StopAt::None:
            return "none";
        case StopAt::Switching:
            return "switching";
        case StopAt::Writing:
            return "writing";
        case StopAt::Verifying:
            return "verifying";
        case StopAt::Comeback:
            return "comeback";
    }
    return "?";
}

constexpr StopAt everyStop[] = {StopAt::None, StopAt::Switching, StopAt::Writing, StopAt::Verifying,
                                StopAt::Comeback};

std::string lowered(std::string text) {
    // tolower is undefined for most negative values, hence the unsigned char: text may hold UTF-8
    // bytes above 127.
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

bool mentionsAny(const std::string& text, const std::vector<std::string>& words) {
    const std::string lower = lowered(text);
    return std::any_of(words.begin(), words.end(), [&lower](const std::string& word) {
        return lower.find(word) != std::string::npos;
    });
}

// A reason that names the stop: the signal, or that the unit was stopped.
bool namesTheStop(const std::string& reason) {
    return mentionsAny(reason, {"sigterm", "signal", "stopped"});
}

// What the station printed about the swept unit, and how it ended.
struct StationRun {
    int exitStatus = -1;
    std::string state;
    std::string reason;
    std::string recordId;  // as the unit's JSON Lines named its row
    bool hung = false;
};

// Takes one line of output into run, where the latest line for the swept port wins. A line without
// a reason clears the one before, while a record id once seen is kept. reached is set and never
// cleared here, so a state that passes quickly still counts as the stop point.
void foldLine(const std::string& line, StationRun& run, bool& reached, StopAt stop) {
    const nlohmann::json change = nlohmann::json::parse(line, nullptr, false);
    if (!change.is_object() || !change.contains("state") || !change["state"].is_string()) return;
    if (!change.contains("port") || change["port"] != sweptPort) return;
    run.state = change["state"].get<std::string>();
    if (change.contains("record_id") && change["record_id"].is_string())
        run.recordId = change["record_id"].get<std::string>();
    run.reason = change.contains("reason") && change["reason"].is_string()
                     ? change["reason"].get<std::string>()
                     : std::string();
    if (stop != StopAt::None && stop != StopAt::Comeback && run.state == stopName(stop))
        reached = true;
}

// The station with --all on the swept port; `signals` SIGTERMs once the
// unit reaches `stop` (the comeback: once its device was told to restart).
StationRun runStation(const std::string& program, const SweepCase& sweepCase,
                      const std::string& records) {
    StationRun run;
    int output[2];
    if (pipe2(output, O_CLOEXEC) != 0) return run;
    const pid_t child = fork();
    if (child < 0) return run;
    if (child == 0) {
        const int nothing = open("/dev/null", O_RDWR);
        dup2(nothing, STDIN_FILENO);
        dup2(nothing, STDERR_FILENO);
        dup2(output[1], STDOUT_FILENO);
        setenv("TAVRIX_SIM_OUTCOME_DIR", records.c_str(), 1);
        const char* fault = infoOf(sweepCase.fault).environment;
        if (*fault) setenv("TAVRIX_SIM_UNIT_FAULT", fault, 1);
        const std::string record = records + "/updates.sqlite";
        execl(program.c_str(), program.c_str(), "--all", "--json", "--simulate=fleet", "--path",
              sweptPort, "--record", record.c_str(), static_cast<char*>(nullptr));
        // Reached when execl fails. _exit leaves without flushing stdio buffers copied from the
        // parent, and 127 then shows as the exit status.
        _exit(127);
    }
    close(output[1]);
    const auto deadline = Clock::now() + runDeadline;
    bool reached = false;
    unsigned sent = 0;
    Clock::time_point nextStop{};
    std::string pending;
    for (bool open = true; open;) {
        // SIGKILL cannot be ignored, so the waitpid below does not hang on a stuck station; a run
        // killed here gets the exit status 128 + 9 = 137.
        if (Clock::now() > deadline) {
            run.hung = true;
            kill(child, SIGKILL);
            break;
        }
        pollfd watched{output[0], POLLIN, 0};
        if (poll(&watched, 1, 20) > 0) {
            char buffer[4096];
            const ssize_t got = read(output[0], buffer, sizeof buffer);
            if (got <= 0)
                open = false;
            else
                pending.append(buffer, static_cast<std::size_t>(got));
            // A read may end in the middle of a line. Whole lines are folded and the rest waits in
            // pending until its newline comes with a later read.
            for (std::size_t end; (end = pending.find('\n')) != std::string::npos;) {
                foldLine(pending.substr(0, end), run, reached, sweepCase.stop);
                pending.erase(0, end + 1);
            }
        }
        // The comeback is no state that foldLine watches for, so the device's own outcome is read
        // each round until it counts a reset.
        if (sweepCase.stop == StopAt::Comeback && !reached) {
            sim::UnitOutcome device;
            reached = sim::readUnitOutcome(records, sweptPort, device) && device.resets > 0;
        }
        // nextStop starts at the clock's epoch, so the first signal goes out at once. Three
        // signals leave about 0, 300 and 600 ms after the stop point is seen; a station that ends
        // sooner gets fewer.
        if (reached && sent < sweepCase.signals && Clock::now() >= nextStop) {
            kill(child, stopSignal);
            ++sent;
            nextStop = Clock::now() + stopSpacing;
        }
    }
    close(output[0]);
    int status = 0;
    if (waitpid(child, &status, 0) == child)
        run.exitStatus = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return run;
}

std::string freshDirectory() {
    std::string pattern =
        (std::filesystem::temp_directory_path() / "tavrix-station-sweep-XXXXXX").string();
    return mkdtemp(pattern.data()) ? pattern : std::string();
}

// A stop's unit processes may still be ending after the station: their
// records settle once nothing changes them for a while.
void settle(const std::string& records) {
    // Compares request counts 100 ms apart: 40, 52, 52 returns after the second wait. Two readings
    // in a row without an outcome also count as settled. After ten rounds, about a second, it
    // returns even if the count still moves.
    sim::UnitOutcome before, after;
    bool hadBefore = sim::readUnitOutcome(records, sweptPort, before);
    for (int round = 0; round < 10; ++round) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        const bool hasAfter = sim::readUnitOutcome(records, sweptPort, after);
        if (hasAfter == hadBefore && (!hasAfter || after.requests == before.requests)) return;
        hadBefore = hasAfter;
        before = after;
    }
}

// The unit's row on record must say what its device says, as its row on
// screen must: one row, under the id its lines named, ended.
void judgeRecord(SweepRun& run, const StationRun& station, const std::string& records) {
    auto mismatch = [&run](const std::string& what) { run.mismatches.push_back(what); };
    if (station.hung) return;
    tavrix::RecordDatabase database;
    std::string why;
    std::vector<tavrix::UpdateRecord> rows;
    if (!tavrix::openRecord(records + "/updates.sqlite", database, why) ||
        !tavrix::queryRecords(database, {}, rows, why)) {
        tavrix::closeRecord(database);
        mismatch("the record cannot be read: " + why);
        return;
    }
    tavrix::closeRecord(database);
    if (run.state.empty()) {
        if (!rows.empty()) mismatch("a unit that shows no row is on record");
        return;
    }
    if (rows.size() != 1) {
        mismatch(std::to_string(rows.size()) + " rows on record for one unit");
        return;
    }
    const tavrix::UpdateRecord& row = rows.front();
    if (row.id != station.recordId) mismatch("the record's id is not the one its lines named");
    // The device decides, not the station's own state, so a row that repeats a false "done" is
    // still caught.
    const std::string expected = run.deviceUpdated ? tavrix::resultUpdated : tavrix::resultNotUpdated;
    if (row.result != expected)
        mismatch("the record says \"" + row.result + "\"; the device says " + expected);
    if (row.result == tavrix::resultUpdated && (!row.reasonCode.empty() || row.pagesWritten != row.pages))
        mismatch("an updated row with a reason code or pages left");
    if (row.result == tavrix::resultNotUpdated && row.reasonCode.empty())
        mismatch("a row not updated without a reason code");
    if (row.portPath != sweptPort) mismatch("the row names port " + row.portPath);
}

// Judges what the station said against what the device holds, so runCase must have filled in
// state, reason, exit status and the device fields before. The checks add up rather than stop at
// the first, so one run can give several mismatches.
void judge(SweepRun& run, const StationRun& station, const Reference& reference) {
    const SweepCase& c = run.sweepCase;
    const FaultInfo& fault = infoOf(c.fault);
    auto mismatch = [&run](const std::string& what) { run.mismatches.push_back(what); };
    if (station.hung) mismatch("the station did not end within the deadline");
    const bool done = run.state == "done";
    if (c.fault == UnitFault::NoPermission) {
        // A row that says so, and nothing written.
        if (run.state.empty())
            mismatch("the unit that may not be opened shows no row");
        else if (!mentionsAny(run.state + " " + run.reason, fault.causeWords))
            mismatch("the unit's row does not say it may not be opened");
        if (run.deviceTouched) mismatch("a unit that may not be opened was written to");
    } else if (!done && run.state != "failed")
        mismatch("the unit's record ends \"" + run.state + "\", neither done nor failed");
    // This check and the next cover both directions: done without the image, and the image without
    // done.
    if (done && !run.deviceUpdated)
        mismatch("reported updated; the device does not hold the image with a valid signature");
    if (run.deviceUpdated && !done)
        mismatch("the device holds the image, signature valid; the record says \"" + run.state +
                 "\"");
    // Unstopped, an update ends by restarting the device into its new firmware.
    if (done && c.signals == 0 && run.device.resets == 0)
        mismatch("reported updated; the device was never restarted");
    // The reference count stands for one clean update. Fewer writes pass, since a fault or a stop
    // can end a run early.
    if (run.deviceTouched && run.device.writesBegun > reference.writesBegun)
        mismatch("the device was written more than once");
    const bool cutShort = namesTheStop(run.reason);
    if (run.state == "failed") {
        if (run.reason.empty()) mismatch("failed without a reason");
        // These words address someone at a terminal. The station runs here with /dev/null as its
        // input, so nobody could act on them.
        if (mentionsAny(run.reason, {"answered yes", "ctrl-c", "press "}))
            mismatch("the reason is a note for a person: " + run.reason);
        // LateReply has no cause words, so any reason counts as naming it. UnitFault::None has no
        // words either but is excluded, so a unit without a fault may fail only with a reason that
        // names the stop.
        const bool namesFault = fault.causeWords.empty()
                                    ? c.fault != UnitFault::None
                                    : mentionsAny(run.reason, fault.causeWords);
        if (!namesFault && !cutShort) mismatch("the reason names neither the fault nor the stop");
    }
    // One stop only stops new units: the unit being updated finishes.
    if (c.fault == UnitFault::None && c.signals <= 1 && !run.deviceUpdated)
        mismatch("a unit without fault was not updated after " + std::to_string(c.signals) +
                 " stop(s)");
    // The order matters. Missing permission gives 4 whatever the signals, and an updated device
    // gives 0 even after a stop. Otherwise crc/writing/2 expects 128 + 15 = 143 if the reason
    // names the stop, and 1 if it names just the CRC error.
    if (c.fault == UnitFault::NoPermission)
        run.expectedStatus = exitNoPermission;
    else if (run.deviceUpdated)
        run.expectedStatus = 0;
    else if (c.signals > 0 && (cutShort || c.fault == UnitFault::None))
        run.expectedStatus = 128 + stopSignal;
    else
        run.expectedStatus = 1;
    if (run.exitStatus != run.expectedStatus)
        mismatch("exit status " + std::to_string(run.exitStatus) + ", the table says " +
                 std::to_string(run.expectedStatus));
}

}  // namespace

// Each fault gets one run without a stop and, for each of the four stop points, runs with 1, 2 and
// 3 signals: 1 + 4 * 3 = 13, times six faults makes 78.
std::vector<SweepCase> allCases() {
    std::vector<SweepCase> cases;
    for (const FaultInfo& fault : faults())
        for (const StopAt stop : everyStop)
            for (unsigned signals = stop == StopAt::None ? 0 : 1;
                 signals <= (stop == StopAt::None ? 0u : 3u); ++signals)
                cases.push_back({fault.fault, stop, signals});
    return cases;
}

std::string caseName(const SweepCase& sweepCase) {
    return std::string(infoOf(sweepCase.fault).name) + "/" + stopName(sweepCase.stop) + "/" +
           std::to_string(sweepCase.signals);
}

// Compares with the names from allCases, so a combination outside the sweep, such as none/none/1,
// is refused. On false, sweepCase is left as it was.
bool parseCase(const std::string& name, SweepCase& sweepCase) {
    for (const SweepCase& candidate : allCases()) {
        if (caseName(candidate) != name) continue;
        sweepCase = candidate;
        return true;
    }
    return false;
}

bool takeReference(const std::string& program, Reference& reference, std::string& error) {
    const std::string records = freshDirectory();
    const StationRun station = runStation(program, {}, records);
    settle(records);
    sim::UnitOutcome device;
    const bool recorded = sim::readUnitOutcome(records, sweptPort, device);
    std::filesystem::remove_all(records);
    // A reference taken from an unfinished update would make good runs look wrong, so each sign of
    // success is required. On failure reference stays untouched.
    if (station.exitStatus != 0 || station.state != "done" || !recorded || !device.signatureValid) {
        error = "a clean update did not update the unit: exit status " +
                std::to_string(station.exitStatus) + ", state \"" + station.state + "\"";
        return false;
    }
    reference.imageFlashHash = device.flashHash;
    reference.writesBegun = device.writesBegun;
    return true;
}

SweepRun runCase(const std::string& program, const SweepCase& sweepCase,
                 const Reference& reference) {
    SweepRun run;
    run.sweepCase = sweepCase;
    const std::string records = freshDirectory();
    const StationRun station = runStation(program, sweepCase, records);
    settle(records);
    run.exitStatus = station.exitStatus;
    run.state = station.state;
    run.reason = station.reason;
    // The device counts as touched when an outcome can be read for it; without one, deviceUpdated
    // is false too.
    run.deviceTouched = sim::readUnitOutcome(records, sweptPort, run.device);
    // A valid signature alone does not tell which firmware is there; the hash ties it to the
    // reference image.
    run.deviceUpdated = run.deviceTouched && run.device.signatureValid &&
                        run.device.flashHash == reference.imageFlashHash;
    judge(run, station, reference);
    judgeRecord(run, station, records);
    std::filesystem::remove_all(records);
    return run;
}

std::string mismatchTable(const std::vector<SweepRun>& runs) {
    unsigned mismatched = 0, mismatches = 0;
    for (const SweepRun& run : runs) {
        mismatched += run.mismatches.empty() ? 0u : 1u;
        mismatches += static_cast<unsigned>(run.mismatches.size());
    }
    std::string text = "station sweep: " + std::to_string(runs.size()) + " runs, " +
                       std::to_string(mismatched) + " with a mismatch (" +
                       std::to_string(mismatches) + " mismatches)\n";
    if (mismatches == 0) return text;
    text += "CASE                      EXIT  STATE      DEVICE                 MISMATCH\n";
    for (const SweepRun& run : runs) {
        for (const std::string& what : run.mismatches) {
            std::string device = !run.deviceTouched  ? "untouched"
                                 : run.deviceUpdated ? "updated"
                                                     : "not updated";
            if (run.deviceTouched && run.device.resets > 0) device += ", restarted";
            std::string line = caseName(run.sweepCase);
            // Pads to the header's columns but keeps at least two spaces: crc/writing/2 fills to
            // 26, while no-permission/switching/3 with its 25 characters takes 27 and shifts its
            // row by one.
            line.resize(std::max<std::size_t>(line.size() + 2, 26), ' ');
            std::string exit = std::to_string(run.exitStatus);
            exit.resize(6, ' ');
            std::string state = run.state.empty() ? "-" : run.state;
            state.resize(std::max<std::size_t>(state.size() + 1, 11), ' ');
            device.resize(std::max<std::size_t>(device.size() + 1, 23), ' ');
            text += line + exit + state + device + what + "\n";
        }
    }
    return text;
}

}  // namespace tavrix::stationsweep
