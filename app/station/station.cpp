#include "app/station/station.h"

#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <deque>
#include <cstdio>
#include <fcntl.h>

#include "app/console/console_host.h"
#include "app/console/device_listing.h"
#include "app/console/stream_writing.h"
#include "app/station/station_output.h"
#include "app/station/unit_process.h"
#include "device/application_serial_list.h"
#include "device/services.h"
#include "image/image_choice.h"

namespace tavrix {
namespace {

constexpr int scanIntervalMilliseconds = 500;
constexpr int tableIntervalMilliseconds = 100;
constexpr int pollMilliseconds = 100;

struct Port {
    UnitRow row;
    bool running = false;
    // Updated or failed: not touched again until the unit has left.
    bool finished = false;
    bool present = false;
    UnitProcess process;
};

struct SeenUnit {
    std::string port;
    std::string serial;
};

// Stop signals reach the main loop through a pipe: a handler may only write.
int signalPipe[2] = {-1, -1};

extern "C" void onStopSignal(int number) {
    const int saved = errno;
    const char byte = static_cast<char>(number);
    [[maybe_unused]] const ssize_t written = write(signalPipe[1], &byte, 1);
    errno = saved;
}

bool catchStopSignals() {
    if (pipe2(signalPipe, O_CLOEXEC | O_NONBLOCK) != 0) return false;
    for (const int number : {SIGINT, SIGTERM, SIGHUP}) {
        struct sigaction current {};
        // A signal the caller set aside (nohup) stays ignored.
        if (sigaction(number, nullptr, &current) == 0 && !(current.sa_flags & SA_SIGINFO) &&
            current.sa_handler == SIG_IGN)
            continue;
        struct sigaction action {};
        action.sa_handler = onStopSignal;
        sigemptyset(&action.sa_mask);
        action.sa_flags = SA_RESTART;
        sigaction(number, &action, nullptr);
    }
    return true;
}

uint32_t millisecondsSince(std::chrono::steady_clock::time_point start) {
    return static_cast<uint32_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                     std::chrono::steady_clock::now() - start)
                                     .count());
}

class Station {
public:
    explicit Station(const StationOptions& options) : options_(options) {
        ImageSummary image;
        std::string reason;
        if (chosenImageSummary(image, reason))
            toVersion_ = std::to_string(image.identity.versionMajor) + "." +
                         std::to_string(image.identity.versionMinor);
        // A watching station shows the ports it serves before any unit comes.
        if (!options_.all)
            for (const std::string& port : options_.ports) addPort(port);
    }

    int run() {
        if (!catchStopSignals()) {
            std::fprintf(stderr, "tavrix-update: cannot take stop signals\n");
            return exitNotUpdated;
        }
        for (const Port& port : ports_) showChange(port.row);
        if (!scan()) {
            std::fprintf(stderr,
                         "tavrix-update: the device library could not count the devices; "
                         "check the connection and the device library\n");
            if (options_.all) return exitNoDevice;
        }
        if (options_.all && runningCount() == 0) {
            std::fprintf(stderr, "tavrix-update: no unit of the family found%s\n",
                         options_.ports.empty() ? "" : " at the given ports");
            return exitNoDevice;
        }
        auto lastScan = std::chrono::steady_clock::now();
        while (!finished()) {
            waitForActivity();
            if (!options_.all && !stopping_ && millisecondsSince(lastScan) >= scanIntervalMilliseconds) {
                scan();
                lastScan = std::chrono::steady_clock::now();
            }
            drawTable(false);
        }
        drawTable(true);
        if (!options_.all) return exitUpdated;
        std::vector<UnitRow> rows;
        for (const Port& port : ports_)
            if (port.finished) rows.push_back(port.row);
        const bool everyUnitUpdated = std::all_of(rows.begin(), rows.end(), [](const UnitRow& row) {
            return row.state == UnitState::Done;
        });
        print(options_.output == StationOutput::Json ? summaryJson(rows, utcTimestamp())
                                                     : summaryText(rows));
        return everyUnitUpdated ? exitUpdated : exitNotUpdated;
    }

private:
    Port& addPort(const std::string& name) {
        Port port;
        port.row.port = name;
        port.row.toVersion = toVersion_;
        ports_.push_back(std::move(port));
        return ports_.back();
    }

    Port* findPort(const std::string& name) {
        for (Port& port : ports_)
            if (port.row.port == name) return &port;
        return nullptr;
    }

    bool watched(const std::string& name) const {
        return options_.ports.empty() ||
               std::find(options_.ports.begin(), options_.ports.end(), name) != options_.ports.end();
    }

    unsigned runningCount() const {
        return static_cast<unsigned>(
            std::count_if(ports_.begin(), ports_.end(), [](const Port& port) { return port.running; }));
    }

    bool finished() const {
        if (options_.all || stopping_) return runningCount() == 0;
        return false;
    }

    // The family units on the bus, by port. A unit whose port is busy is
    // only seen, not read: its own process talks to it.
    bool scan() {
        uint32_t count = 0;
        const DeviceLibrary& library = services().library;
        if (library.countDevices(&count) != statusOk || count > mostDevicesOnBus) return false;
        std::vector<SeenUnit> seen;
        for (uint32_t index = 0; index < count; ++index) {
            DeviceDetails details;
            std::string portName;
            if (queryDeviceDetails(index, details, false)) portName = details.portPath;
            if (!portName.empty() && !watched(portName)) continue;
            const Port* known = findPort(portName);
            if (!portName.empty() && known && (known->running || known->finished)) {
                seen.push_back({portName, {}});
                continue;
            }
            // Over a library without port paths, one unit at a time: while
            // it runs, nothing else is looked at.
            if (portName.empty() && known && known->running) return true;
            char serial[256] = {};
            if (library.getProductString(index, serial, serialStringOption) != statusOk) continue;
            serial[sizeof serial - 1] = '\0';
            if (serialMode(serial) == SerialMode::Unrecognised) continue;
            seen.push_back({portName, serial});
        }
        for (Port& port : ports_) port.present = false;
        for (const SeenUnit& unit : seen) {
            Port* port = findPort(unit.port);
            if (!port) port = &addPort(unit.port);
            // Without port paths every unit shares the one row: the first
            // one seen is taken.
            if (port->present) continue;
            port->present = true;
            if (!port->running && !port->finished && !stopping_) startUnit(*port, unit.serial);
        }
        for (Port& port : ports_) {
            if (port.present || !port.finished) continue;
            port.finished = false;
            port.row.state = UnitState::Left;
            showChange(port.row);
            const std::string name = port.row.port;
            port.row = UnitRow{};
            port.row.port = name;
            port.row.toVersion = toVersion_;
        }
        return true;
    }

    void startUnit(Port& port, const std::string& serial) {
        const std::string name = port.row.port;
        port.row = UnitRow{};
        port.row.port = name;
        port.row.toVersion = toVersion_;
        port.row.serial = escapedDeviceText(serial);
        port.row.state = UnitState::Switching;
        std::vector<std::string> arguments = options_.unitArguments;
        arguments.push_back("--station-unit");
        if (!port.row.port.empty()) {
            arguments.push_back("--path");
            arguments.push_back(port.row.port);
        }
        std::string error;
        if (!startUnitProcess(options_.program, arguments, port.process, error)) {
            failUnfinishedRow(port.row, error);
            port.finished = true;
            showChange(port.row);
            return;
        }
        port.running = true;
        showChange(port.row);
    }

    void waitForActivity() {
        std::vector<pollfd> watchedFds{{signalPipe[0], POLLIN, 0}};
        for (const Port& port : ports_)
            if (port.running && port.process.output >= 0)
                watchedFds.push_back({port.process.output, POLLIN, 0});
        if (poll(watchedFds.data(), watchedFds.size(), pollMilliseconds) < 0 && errno != EINTR)
            return;
        takeSignals();
        for (Port& port : ports_)
            if (port.running) readUnit(port);
    }

    void readUnit(Port& port) {
        std::vector<std::string> lines;
        const bool open = readUnitLines(port.process, lines);
        for (const std::string& line : lines) {
            if (line.find("\"state\":\"switching\"") != std::string::npos) continue;
            const bool writingBefore = port.row.state == UnitState::Writing;
            if (!applyUnitReport(port.row, line)) continue;
            // A plain line per page would bury the other units.
            if (options_.output == StationOutput::Lines && writingBefore &&
                port.row.state == UnitState::Writing)
                continue;
            showChange(port.row);
        }
        if (open) return;
        std::string how;
        reapUnitProcess(port.process, how);
        port.running = false;
        port.finished = true;
        if (port.row.state != UnitState::Done && port.row.state != UnitState::Failed) {
            failUnfinishedRow(port.row, how.empty() ? "the unit's process ended without a result"
                                                    : how);
            showChange(port.row);
        }
    }

    void takeSignals() {
        char numbers[16];
        ssize_t got;
        while ((got = read(signalPipe[0], numbers, sizeof numbers)) > 0) {
            for (ssize_t i = 0; i < got; ++i) {
                const int number = numbers[i];
                if (!stopping_) {
                    stopping_ = true;
                    if (runningCount() > 0)
                        message("stopping: no new units; the " + std::to_string(runningCount()) +
                                " being updated are finished first (Ctrl-C again passes the "
                                "stop on to them)");
                    continue;
                }
                // The terminal is gone: nobody is left to confirm a stop.
                if (number == SIGHUP) continue;
                for (const Port& port : ports_)
                    if (port.running) signalUnitProcess(port.process, number);
            }
        }
    }

    void showChange(const UnitRow& row) {
        const bool ending = row.state == UnitState::Done || row.state == UnitState::Failed;
        switch (options_.output) {
            case StationOutput::Json:
                if (!options_.quiet || ending) print(changeJson(row, utcTimestamp()));
                break;
            case StationOutput::Lines:
                if (!options_.quiet || ending) print(changeLine(row));
                break;
            case StationOutput::Table:
                tableChanged_ = true;
                break;
        }
    }

    void message(const std::string& text) {
        if (options_.output == StationOutput::Json) {
            writeOrDrop(stderr, "tavrix-update: " + text + "\n");
            return;
        }
        drawTable(true);
        print(text + "\n");
        drawnLines_ = 0;
        tableChanged_ = true;
    }

    void drawTable(bool now) {
        if (options_.output != StationOutput::Table || !tableChanged_) return;
        if (!now && millisecondsSince(lastDraw_) < tableIntervalMilliseconds) return;
        winsize size{};
        const std::size_t width =
            ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 0 ? size.ws_col : 80;
        std::vector<UnitRow> rows;
        for (const Port& port : ports_) rows.push_back(port.row);
        std::string text;
        if (drawnLines_ > 0) text += "\x1b[" + std::to_string(drawnLines_) + "A";
        const std::vector<std::string> lines = tableLines(rows, width - 1);
        for (const std::string& line : lines) text += "\r" + line + "\x1b[K\n";
        print(text);
        drawnLines_ = lines.size();
        tableChanged_ = false;
        lastDraw_ = std::chrono::steady_clock::now();
    }

    static void print(const std::string& text) {
        writeOrDrop(stdout, text);
        std::fflush(stdout);
    }

    const StationOptions& options_;
    std::string toVersion_;
    std::deque<Port> ports_;  // a deque: a new port keeps the others in place
    bool stopping_ = false;
    bool tableChanged_ = false;
    std::size_t drawnLines_ = 0;
    std::chrono::steady_clock::time_point lastDraw_{};
};

}  // namespace

int runStation(const StationOptions& options) {
    Station station(options);
    return station.run();
}

}  // namespace tavrix
