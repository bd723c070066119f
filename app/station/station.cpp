#include "app/station/station.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <deque>

#include "app/console/console_host.h"
#include "app/console/device_listing.h"
#include "app/console/outcome_line.h"
#include "app/console/stream_writing.h"
#include "app/station/activity_wait.h"
#include "app/station/bus_scan.h"
#include "app/station/live_table.h"
#include "app/station/station_output.h"
#include "app/station/stop_kinds.h"
#include "app/station/stop_signals.h"
#include "app/station/unit_process.h"
#include "image/image_choice.h"

namespace tavrix {
namespace {

constexpr auto scanInterval = std::chrono::milliseconds(500);
constexpr int pollMilliseconds = 100;

struct Port {
    UnitRow row;
    bool running = false;
    // Updated or failed: not touched again until the unit has left.
    bool finished = false;
    bool present = false;
    UnitProcess process;
};

struct Station {
    StationOptions options;
    std::string toVersion;
    std::deque<Port> ports;  // a deque: a new port leaves the others in place
    bool stopping = false;
    bool portlessNoted = false;
    LiveTable table;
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
    if (!tableFits(station.ports.size(), size)) {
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

void showChange(Station& station, const UnitRow& row) {
    const bool ending = row.state == UnitState::Done || row.state == UnitState::Failed;
    switch (station.options.output) {
        case StationOutput::Json:
            if (!station.options.quiet || ending) print(changeJson(row, utcTimestamp()));
            break;
        case StationOutput::Lines:
            if (!station.options.quiet || ending) print(changeLine(row));
            break;
        case StationOutput::Table:
            station.table.changed = true;
            break;
    }
}

// A note for the person at the station: below the table, or on standard
// error beside JSON Lines, which stay one object per line.
void note(Station& station, const std::string& text) {
    if (station.options.output != StationOutput::Table) {
        writeOrDrop(stderr, "tavrix-update: " + text + "\n");
        return;
    }
    // The table's last state stays above the note; it starts again below.
    if (station.table.drawnLines > 0) drawTable(station, true);
    print(text + "\n");
    leaveLiveTable(station.table);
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

Port* findPort(Station& station, const std::string& name) {
    for (Port& port : station.ports)
        if (port.row.port == name) return &port;
    return nullptr;
}

unsigned runningCount(const Station& station) {
    return static_cast<unsigned>(std::count_if(station.ports.begin(), station.ports.end(),
                                               [](const Port& port) { return port.running; }));
}

void startUnit(Station& station, Port& port, const std::string& serial) {
    port.row = freshRow(station, port.row.port);
    port.row.serial = escapedDeviceText(serial);
    port.row.state = UnitState::Switching;
    std::vector<std::string> arguments = station.options.unitArguments;
    arguments.push_back("--station-unit");
    if (!port.row.port.empty()) {
        arguments.push_back("--path");
        arguments.push_back(port.row.port);
    }
    std::string error;
    if (startUnitProcess(station.options.program, arguments, port.process, error)) {
        port.running = true;
    } else {
        failUnfinishedRow(port.row, error);
        port.finished = true;
    }
    showChange(station, port.row);
}

// Takes each new unit; a finished unit that is gone has left its port.
bool scan(Station& station) {
    std::vector<SeenUnit> seen;
    const auto busy = [&station](const std::string& name) {
        const Port* port = findPort(station, name);
        return port && (port->running || (port->finished && !name.empty()));
    };
    // Over a library without port paths, one unit at a time: while it
    // runs, nothing else is looked at.
    if (const Port* portless = findPort(station, ""); portless && portless->running) return true;
    if (!scanFamilyUnits(station.options.ports, busy, seen)) return false;
    const auto portless = std::count_if(seen.begin(), seen.end(),
                                        [](const SeenUnit& unit) { return unit.port.empty(); });
    if (portless > 1 && !station.portlessNoted) {
        station.portlessNoted = true;
        note(station,
             "the device library tells no port paths, so one unit is taken at a time, the next "
             "once the one before has left the bus");
    }
    for (Port& port : station.ports) port.present = false;
    for (const SeenUnit& unit : seen) {
        Port* port = findPort(station, unit.port);
        if (!port) port = &addPort(station, unit.port);
        // Without port paths every unit shares the one row: the first is taken.
        if (port->present) continue;
        port->present = true;
        if (!port->running && !port->finished && !station.stopping)
            startUnit(station, *port, unit.serial);
    }
    for (Port& port : station.ports) {
        if (port.present || !port.finished) continue;
        port.finished = false;
        port.row.state = UnitState::Left;
        showChange(station, port.row);
        port.row = freshRow(station, port.row.port);
    }
    return true;
}

void readUnit(Station& station, Port& port) {
    std::vector<std::string> lines;
    const bool open = readUnitLines(port.process, lines);
    for (const std::string& line : lines) {
        const UnitState before = port.row.state;
        if (!applyUnitReport(port.row, line) || port.row.state == UnitState::Switching) continue;
        // A plain line per page would bury the other units.
        if (station.options.output == StationOutput::Lines && before == UnitState::Writing &&
            port.row.state == UnitState::Writing)
            continue;
        showChange(station, port.row);
    }
    if (open) return;
    std::string how;
    reapUnitProcess(port.process, how);
    port.running = false;
    port.finished = true;
    if (port.row.state != UnitState::Done && port.row.state != UnitState::Failed) {
        failUnfinishedRow(port.row,
                          how.empty() ? "the unit's process ended without a result" : how);
        showChange(station, port.row);
    }
}

std::string unitsBeingUpdated(unsigned count) {
    return count == 1 ? "the unit being updated"
                      : "the " + std::to_string(count) + " units being updated";
}

// The first stop takes no new units; a later one is passed on to the
// units, whose own guard decides. SIGHUP means the terminal is gone:
// nobody is left to confirm, so it is never passed on.
void takeStopSignals(Station& station) {
    for (int number; (number = nextStationStopSignal()) != 0;) {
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
        for (const Port& port : station.ports)
            if (port.running) signalUnitProcess(port.process, number);
    }
}

void waitForActivity(Station& station) {
    std::vector<int> watched{stationStopSignalFd()};
    for (const Port& port : station.ports)
        if (port.running && port.process.output >= 0) watched.push_back(port.process.output);
    if (!waitForReadable(watched, pollMilliseconds)) return;
    takeStopSignals(station);
    for (Port& port : station.ports)
        if (port.running) readUnit(station, port);
}

bool finished(const Station& station) {
    return (station.options.all || station.stopping) && runningCount(station) == 0;
}

int endOfAll(Station& station) {
    std::vector<UnitRow> rows;
    for (const Port& port : station.ports)
        if (port.finished) rows.push_back(port.row);
    const bool everyUnitUpdated = std::all_of(
        rows.begin(), rows.end(), [](const UnitRow& row) { return row.state == UnitState::Done; });
    print(station.options.output == StationOutput::Json ? summaryJson(rows, utcTimestamp())
                                                        : summaryText(rows));
    return everyUnitUpdated ? exitUpdated : exitNotUpdated;
}

}  // namespace

int runStation(const StationOptions& options) {
    Station station;
    station.options = options;
    ImageSummary image;
    std::string reason;
    if (chosenImageSummary(image, reason))
        station.toVersion = versionText(image.identity.versionMajor, image.identity.versionMinor);
    if (!catchStationStopSignals()) {
        std::fprintf(stderr, "tavrix-update: cannot take the stop signals\n");
        return exitNotUpdated;
    }
    if (!options.all) {
        if (options.output != StationOutput::Json)
            note(station, "watching for units; Ctrl-C or SIGTERM stops taking new ones");
        // It shows the ports it serves before any unit comes.
        for (const std::string& name : options.ports) showChange(station, addPort(station, name).row);
    }
    if (!scan(station)) {
        std::fprintf(stderr,
                     "tavrix-update: the device library could not count the devices; check the "
                     "connection and the device library\n");
        if (options.all) return exitNoDevice;
    }
    if (options.all && runningCount(station) == 0) {
        std::fprintf(stderr, "tavrix-update: no unit of the family found%s\n",
                     options.ports.empty() ? "" : " at the given ports");
        return exitNoDevice;
    }
    auto lastScan = std::chrono::steady_clock::now();
    while (!finished(station)) {
        waitForActivity(station);
        if (!options.all && !station.stopping &&
            std::chrono::steady_clock::now() - lastScan >= scanInterval) {
            scan(station);
            lastScan = std::chrono::steady_clock::now();
        }
        drawTable(station, false);
    }
    drawTable(station, true);
    return options.all ? endOfAll(station) : exitUpdated;
}

}  // namespace tavrix
