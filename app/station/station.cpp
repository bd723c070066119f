#include "app/station/station.h"
#include "app/host/program_messages.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <deque>
#include <utility>

#include "app/host/exit_statuses.h"
#include "device/escaped_text.h"
#include "app/host/outcome_line.h"
#include "app/host/stop_names.h"
#include "app/host/stream_writing.h"
#include "app/host/terminal.h"
#include "app/station/activity_wait.h"
#include "app/station/bus_scan.h"
#include "app/station/live_table.h"
#include "app/station/page_feed.h"
#include "app/station/page_server.h"
#include "app/station/port_watch.h"
#include "app/station/station_output.h"
#include "app/station/station_record.h"
#include "app/host/stop_signal_pipe.h"
#include "app/station/unit_process.h"
#include "device/application_serial_list.h"
#include "device/services.h"
#include "image/image_choice.h"

namespace tavrix {
namespace {

constexpr auto scanInterval = std::chrono::milliseconds(500);
constexpr int pollMilliseconds = 100;

// How the station tells a unit this user may not open, with what to do
// about it said once below.
constexpr const char* noPermissionReason = "no permission";
constexpr const char* noPermissionAdvice =
    "this user may not open a unit of the family; install the udev rule 70-tavrix.rules "
    "(see man tavrix-update) and plug the unit in again";

struct Port {
    UnitRow row;
    PortWatch watch;
    bool present = false;
    UnitProcess process;
    UnitRecord record;
    bool running() const { return watch.phase == PortPhase::Taken; }
};

struct Station {
    StationOptions options;
    std::string toVersion;
    std::deque<Port> ports;  // a deque: a new port leaves the others in place
    // Every unit's end, in order: the summary and the exit status.
    std::vector<UnitRow> outcomes;
    bool stopping = false;
    // The last stop passed on to the units; 0: none was.
    int passedOnSignal = 0;
    bool portlessNoted = false;
    // Without port paths: units seen at the last scan, and with --all how
    // many of those seen at the first are still to be taken.
    unsigned portlessSeen = 0;
    unsigned portlessToTake = 0;
    bool scanned = false;
    bool permissionNoted = false;
    bool inhibitorNoted = false;
    LiveTable table;
    // The page (--http): what the station hands over, and its server.
    PageFeed page;
    std::shared_ptr<PageServer> pageServer;
    std::string pageStatus;  // the header's facts last handed over
    StationRecord record;
    ~Station() { stopPageServer(pageServer); }
};

void print(const std::string& text) {
    writeOrDrop(stdout, text);
    std::fflush(stdout);
}

std::vector<UnitRow> rowsOf(const Station& station) {
    std::vector<UnitRow> rows;
    for (const Port& port : station.ports) rows.push_back(port.row);
    return rows;
}

void drawTable(Station& station, bool now) {
    if (station.options.output != StationOutput::Table) return;
    const TerminalSize size = terminalSize();
    if (!liveTableFits(rowsOf(station), size)) {
        // Drawn over itself, a table taller than the terminal would scroll
        // its header over its rows: plain lines from here, each unit's
        // state once to start them.
        station.options.output = StationOutput::Lines;
        for (const Port& port : station.ports) print(changeLine(port.row));
        return;
    }
    if (const std::string text = liveTableText(station.table, rowsOf(station), now, size);
        !text.empty())
        print(text);
}

// pageStep: a change of page only, which plain lines leave out (a line
// per page would bury the other units) but the table and the page show.
void showChange(Station& station, const UnitRow& row, bool pageStep = false) {
    const bool ending = row.state == UnitState::Done || row.state == UnitState::Failed;
    const bool json = station.options.output == StationOutput::Json;
    // One object for both: the page shows what the record says.
    const std::string object = json || station.pageServer ? changeJson(row, utcTimestamp()) : "";
    if (station.pageServer) publishRow(station.page, row.port, object.substr(0, object.size() - 1));
    switch (station.options.output) {
        case StationOutput::Json:
            if (!station.options.quiet || ending) print(object);
            break;
        case StationOutput::Lines:
            if ((!station.options.quiet || ending) && !pageStep) print(changeLine(row));
            break;
        case StationOutput::Table:
            station.table.changed = true;
            break;
    }
}

// The page's header: counts since the start, and whether a stop was asked.
void showStatus(Station& station) {
    if (!station.pageServer) return;
    PageStatus status;
    status.stationName = station.options.stationName;
    status.imageName = station.options.imageName;
    status.imageSha256 = station.options.imageSha256;
    status.imageVersion = station.toVersion;
    for (const UnitRow& row : station.outcomes)
        ++(row.state == UnitState::Done ? status.updated : status.notUpdated);
    for (const Port& port : station.ports) status.beingWritten += port.running() ? 1u : 0u;
    status.stopping = station.stopping;
    refreshRecordCounts(station.record);
    status.updatedToday = station.record.updatedToday;
    status.notUpdatedToday = station.record.notUpdatedToday;
    status.notOnLineDatabase = station.record.notOnLine;
    if (std::string json = pageStatusJson(status); json != station.pageStatus) {
        station.pageStatus = json;
        publishStatus(station.page, json);
    }
}

// A note for the person at the station, on standard error: beside JSON
// Lines, which stay one object per line, or below the table.
void note(Station& station, const std::string& text) {
    if (station.options.output != StationOutput::Table) {
        sayMessage(stderr, text);
        return;
    }
    // Standard error elsewhere: the table on the terminal stays as it is.
    if (!streamIsTerminal(stderr)) {
        sayMessage(stderr, text);
        return;
    }
    // The note goes above the one table, which is drawn again below it: a
    // copy of the table left above would read as units still in that state.
    print(clearedLiveTable(station.table));
    writeOrDrop(stderr, text + "\n");
    drawTable(station, true);
}

UnitRow freshRow(const Station& station, const std::string& port) {
    UnitRow row;
    row.port = port;
    row.toVersion = station.toVersion;
    return row;
}

Port& addPort(Station& station, const std::string& name) {
    Port port;
    port.row = freshRow(station, name);
    station.ports.push_back(std::move(port));
    return station.ports.back();
}

const Port* findPort(const Station& station, const std::string& name) {
    for (const Port& port : station.ports)
        if (port.row.port == name) return &port;
    return nullptr;
}

Port* findPort(Station& station, const std::string& name) {
    return const_cast<Port*>(findPort(std::as_const(station), name));
}

unsigned runningCount(const Station& station) {
    return static_cast<unsigned>(std::count_if(station.ports.begin(), station.ports.end(),
                                               [](const Port& port) { return port.running(); }));
}

// A failed unit's end: a unit no longer at its port left the bus in its
// run, and its row says so. Without port paths the units cannot be told
// apart, so none is said to have left.
void noteWhetherUnitLeft(Port& port) {
    if (port.row.state != UnitState::Failed || port.row.port.empty() || port.row.stopSignal != 0)
        return;
    std::vector<SeenUnit> seen;
    if (scanFamilyUnits({port.row.port}, [](const std::string&) { return true; }, seen) &&
        seen.empty())
        markUnitLeft(port.row);
}

// Each change of a unit's row as it goes to the record and is shown.
void showUnitChange(Station& station, Port& port, bool pageStep = false) {
    noteUnitWriting(station.record, port.record, port.row);
    if (port.row.state == UnitState::Done || port.row.state == UnitState::Failed)
        endUnitRecord(station.record, port.record, port.row);
    showChange(station, port.row, pageStep);
}

// A row that could not be written is said where its unit is shown.
void noteRecordFailures(Station& station,
                        const std::vector<std::pair<std::string, std::string>>& failures) {
    for (const auto& [id, text] : failures) {
        for (UnitRow& row : station.outcomes)
            if (row.recordId == id) row.recordNote = text;
        for (Port& port : station.ports) {
            if (port.row.recordId != id) continue;
            port.row.recordNote = text;
            showChange(station, port.row);
        }
    }
}

void endUnit(Station& station, Port& port) {
    endUnitRecord(station.record, port.record, port.row);
    portEnded(port.watch, port.row.state == UnitState::Done);
    decideNextStep(port.row);
    station.outcomes.push_back(port.row);
}

void startUnit(Station& station, Port& port, const SeenUnit& unit) {
    port.row = freshRow(station, port.row.port);
    port.row.serial = escapedDeviceText(unit.serial);
    port.row.foundInBootloader = serialMode(unit.serial.c_str()) == SerialMode::Bootloader;
    port.row.state = UnitState::Switching;
    startUnitRecord(station.record, port.record, port.row);
    portTaken(port.watch);
    if (unit.noPermission) {
        port.row.state = UnitState::Failed;
        port.row.reason = noPermissionReason;
        port.row.noPermission = true;
        endUnit(station, port);
        showUnitChange(station, port);
        if (!station.permissionNoted) {
            station.permissionNoted = true;
            note(station, noPermissionAdvice);
        }
        return;
    }
    std::vector<std::string> arguments = station.options.unitArguments;
    arguments.push_back("--station-unit");
    if (!port.row.port.empty()) {
        arguments.push_back("--path");
        arguments.push_back(port.row.port);
    }
    std::string error;
    if (!startUnitProcess(station.options.program, arguments, port.process, error)) {
        failUnfinishedRow(port.row, error);
        endUnit(station, port);
    }
    showUnitChange(station, port);
}

// Takes each new unit; a unit is followed until it has left its port.
bool scan(Station& station) {
    std::vector<SeenUnit> seen;
    const auto busy = [&station](const std::string& name) {
        const Port* port = findPort(station, name);
        return port && port->running();
    };
    // Over a library without port paths, one unit at a time: while it
    // runs, nothing else is looked at.
    if (const Port* portless = findPort(station, ""); portless && portless->running()) return true;
    if (!scanFamilyUnits(station.options.ports, busy, seen)) return false;
    unsigned portless = 0;
    unsigned portlessInApplication = 0;
    for (const SeenUnit& unit : seen) {
        if (!unit.port.empty()) continue;
        ++portless;
        if (serialMode(unit.serial.c_str()) == SerialMode::Application) ++portlessInApplication;
    }
    station.portlessSeen = portless;
    if (!station.scanned) {
        station.scanned = true;
        // --all takes every unit there now, one after the other.
        if (station.options.all) station.portlessToTake = portless;
    }
    if (portless > 1 && !station.portlessNoted) {
        station.portlessNoted = true;
        note(station,
             "the device library tells no port paths, so one unit is taken at a time, the next "
             "once the one before has left the bus");
    }
    std::vector<const SeenUnit*> sighted;
    for (Port& port : station.ports) port.present = false;
    for (const SeenUnit& unit : seen) {
        Port* port = findPort(station, unit.port);
        if (!port) port = &addPort(station, unit.port);
        // Without port paths every unit shares the one row: the first is taken.
        if (port->present) continue;
        port->present = true;
        sighted.push_back(&unit);
    }
    const uint32_t now = tickCount();
    for (Port& port : station.ports) {
        const auto at = std::find_if(sighted.begin(), sighted.end(), [&port](const SeenUnit* unit) {
            return unit->port == port.row.port;
        });
        const SeenUnit* unit = at != sighted.end() ? *at : nullptr;
        PortSighting sighting;
        sighting.present = unit != nullptr;
        sighting.inApplication =
            unit && serialMode(unit->serial.c_str()) == SerialMode::Application;
        if (port.row.port.empty())
            sighting = portlessSighting(port.watch, portless, portlessInApplication);
        // A stopping station takes nothing new, but still sees units leave.
        if (station.stopping && port.watch.phase == PortPhase::Free) continue;
        switch (notePortScan(port.watch, sighting, now)) {
            case PortChange::Take:
                if (port.row.port.empty()) {
                    port.watch.unitsWhenTaken = portless;
                    if (station.portlessToTake > 0) --station.portlessToTake;
                }
                startUnit(station, port, *unit);
                break;
            case PortChange::Left:
                port.row.state = UnitState::Left;
                port.row.nextStep = NextStep::None;
                showChange(station, port.row);
                port.row = freshRow(station, port.row.port);
                break;
            case PortChange::None:
                break;
        }
    }
    return true;
}

void readUnit(Station& station, Port& port) {
    std::vector<std::string> lines;
    const bool open = readUnitLines(port.process, lines);
    for (const std::string& line : lines) {
        const UnitState before = port.row.state;
        const bool changed = applyUnitReport(port.row, line);
        if (changed && port.row.state == UnitState::Failed) noteWhetherUnitLeft(port);
        decideNextStep(port.row);
        if (!port.row.inhibitorUnavailable.empty() && !station.inhibitorNoted) {
            station.inhibitorNoted = true;
            note(station, port.row.inhibitorUnavailable);
        }
        if (!changed || port.row.state == UnitState::Switching) continue;
        showUnitChange(station, port,
                       before == UnitState::Writing && port.row.state == UnitState::Writing);
    }
    if (open) return;
    std::string how;
    const int status = reapUnitProcess(port.process, how);
    if (port.row.state != UnitState::Done && port.row.state != UnitState::Failed) {
        failUnfinishedRow(port.row,
                          how.empty() ? "the unit's process ended without a result" : how,
                          status > 128 ? status - 128 : 0);
        noteWhetherUnitLeft(port);
        decideNextStep(port.row);
        showUnitChange(station, port);
    }
    endUnit(station, port);
}

std::string unitsBeingUpdated(unsigned count) {
    return count == 1 ? "the unit being updated"
                      : "the " + std::to_string(count) + " units being updated";
}

// The first stop takes no new units; a later one is passed on to the
// units, whose own guard decides. SIGHUP means the terminal is gone:
// nobody is left to confirm, so it is never passed on.
void takeStopSignals(Station& station) {
    for (int number; (number = nextStopSignal()) != 0;) {
        if (!station.stopping) {
            station.stopping = true;
            if (const unsigned running = runningCount(station); running > 0)
                note(station, "stopping: no new units; " + unitsBeingUpdated(running) +
                                  (running == 1 ? " is" : " are") +
                                  " finished first (Ctrl-C again passes the stop on)");
            continue;
        }
        if (stopMeansTerminalGone(number)) continue;
        const unsigned running = runningCount(station);
        if (running == 0) continue;
        note(station, "the stop goes on to " + unitsBeingUpdated(running) +
                          ": a unit in its writing goes on once more, as a single update "
                          "does; another Ctrl-C stops it in its bootloader");
        station.passedOnSignal = number;
        for (const Port& port : station.ports)
            if (port.running()) signalUnitProcess(port.process, number);
    }
}

void waitForActivity(Station& station) {
    std::vector<int> watched{stopSignalFd()};
    for (const Port& port : station.ports)
        if (port.running() && port.process.output >= 0) watched.push_back(port.process.output);
    if (!waitForReadable(watched, pollMilliseconds)) return;
    takeStopSignals(station);
    for (Port& port : station.ports)
        if (port.running()) readUnit(station, port);
}

// With --all over a library without port paths: a unit seen at the start
// is still to be taken once the one before has left the bus.
bool awaitingPortlessUnit(const Station& station) {
    if (station.portlessToTake == 0 || station.stopping) return false;
    const Port* port = findPort(station, "");
    return port && (port->watch.phase != PortPhase::Free || station.portlessSeen > 0);
}

bool finished(const Station& station) {
    return (station.options.all || station.stopping) && runningCount(station) == 0 &&
           !awaitingPortlessUnit(station);
}

// How long the station's end waits for its last rows to be written.
constexpr int recordEndDeadlineMs = 3000;

int endOfStation(Station& station) {
    std::vector<std::string> ids;
    for (const UnitRow& row : station.outcomes) ids.push_back(row.recordId);
    noteRecordFailures(station, closeStationRecord(station.record, ids, recordEndDeadlineMs));
    const std::vector<UnitRow>& rows = station.outcomes;
    // The summary takes the live table's place: the rows show once.
    if (station.options.output == StationOutput::Table) print(clearedLiveTable(station.table));
    // With a line's database: how many rows it has not taken yet.
    const int64_t notOnLine =
        station.record.lineAddress.empty() ? -1 : rowsNotOnLineDatabase(station.record);
    print(station.options.output == StationOutput::Json ? summaryJson(rows, utcTimestamp(), notOnLine)
                                                        : summaryText(rows, notOnLine));
    return stationExitStatus(rows, station.passedOnSignal);
}

// --all found no unit to take: JSON Lines still end with one object.
int endWithoutUnits(const Station& station, const std::string& error) {
    if (station.options.output == StationOutput::Json)
        print(errorEndJson(error, exitNoDevice, utcTimestamp()));
    return exitNoDevice;
}

}  // namespace

int refuseStationImage(const std::string& refusal, bool json) {
    sayMessage(stderr, refusal);
    if (json) print(errorEndJson(refusal, exitNotUpdated, utcTimestamp()));
    return exitNotUpdated;
}

int runStation(const StationOptions& options) {
    Station station;
    station.options = options;
    // A terminal that cannot take its cursor back up gets plain lines.
    if (station.options.output == StationOutput::Table &&
        !terminalTableControls(station.table.controls))
        station.options.output = StationOutput::Lines;
    ImageSummary image;
    std::string reason;
    if (chosenImageSummary(image, reason))
        station.toVersion = versionText(image.identity.versionMajor, image.identity.versionMinor);
    prepareToReapUnits();
    if (!catchStopSignals()) {
        sayMessage(stderr, "cannot take the stop signals");
        return exitNotUpdated;
    }
    // Before any unit is touched: an address that cannot be served ends
    // the station here, as a bad command line does.
    if (options.http) {
        PageAddress bound;
        std::string error;
        if (!startPageServer(*options.http, station.page, station.pageServer, bound, error)) {
            sayMessage(stderr, error);
            return exitUsage;
        }
        if (station.options.stationName.empty()) station.options.stationName = pageHostName();
        showStatus(station);
        note(station, "the station's page: http://" + pageAuthority(bound) + "/");
    }
    // Opened before any unit is touched; an update whose end was never
    // known is said first.
    std::string recordNotice;
    openStationRecord(station.record, options.record, options.stationName, recordNotice);
    if (!recordNotice.empty()) note(station, recordNotice);
    if (!options.all) {
        if (options.output != StationOutput::Json)
            note(station, "watching for units; Ctrl-C or SIGTERM stops taking new ones");
        // It shows the ports it serves before any unit comes; one row, and
        // so one unit process at a time, per port.
        for (const std::string& name : options.ports)
            if (!findPort(station, name)) showChange(station, addPort(station, name).row);
    }
    if (!scan(station)) {
        sayMessage(stderr,
                   "the device library could not count the devices; check the connection and "
                   "the device library");
        if (options.all) return endWithoutUnits(station, "the device library could not count the devices");
    }
    if (options.all && runningCount(station) == 0 && station.outcomes.empty()) {
        const std::string error = std::string("no unit of the family found") +
                                  (options.ports.empty() ? "" : " at the given ports");
        sayMessage(stderr, error);
        return endWithoutUnits(station, error);
    }
    auto lastScan = std::chrono::steady_clock::now();
    while (!finished(station)) {
        waitForActivity(station);
        if ((!options.all || awaitingPortlessUnit(station)) && !station.stopping &&
            std::chrono::steady_clock::now() - lastScan >= scanInterval) {
            scan(station);
            lastScan = std::chrono::steady_clock::now();
        }
        noteRecordFailures(station, takeUnitRecordFailures(station.record));
        drawTable(station, false);
        showStatus(station);
    }
    showStatus(station);
    drawTable(station, true);
    return endOfStation(station);
}

}  // namespace tavrix
