#include "sim/line_scenario.h"

#include <algorithm>
#include <cstdlib>
#include <string>

#include "sim/environment.h"

namespace tavrix::sim {
namespace {

constexpr int linePorts = 4;
// The same line on every run: the operator's pauses come from this seed.
constexpr uint32_t lineSeed = 20270105u;
// The operator's pauses, in ms at scale 1: between two arrivals, before an
// updated unit is taken off, before the next unit is put on a free port,
// and before a failed unit is plugged in again.
constexpr uint32_t arrivalLeast = 1500, arrivalSpread = 1500;
constexpr uint32_t takenOffLeast = 1500, takenOffSpread = 1500;
constexpr uint32_t nextUnitLeast = 1000, nextUnitSpread = 1500;
constexpr uint32_t replugPause = 2000;
// A port stays empty at least this long, however short the pauses: a
// station looks at the bus every 500 ms, and a unit swapped faster, even
// on a loaded machine, would go unseen.
constexpr uint32_t emptyPortLeast = 1500;
// The unit at "1-2" fails the CRC of its first page once; the one at
// "1-3" is pulled out as the host sends the first half of its 30th page.
constexpr int crcUnit = 1;
constexpr int pulledUnit = 2;
constexpr unsigned pulledAtWriteBlock = 2 * 29 + 1;
constexpr int writeBlockCommand = static_cast<int>(BootloaderCommand::WriteBlock);

// A linear congruential generator: its numbers are the same with every
// compiler and library, as std::mt19937's distributions are not.
struct Pauses {
    uint32_t state = lineSeed;
    double scale = 1.0;
    uint32_t next(uint32_t least, uint32_t spread) {
        state = state * 1664525u + 1013904223u;
        const uint32_t pause = least + (state >> 8) % spread;
        return static_cast<uint32_t>(pause * scale);
    }
};

// TAVRIX_SIM_LINE_SCALE: a factor for the operator's pauses (0.2 is five
// times faster); the units' own writing keeps its pace.
double lineScale() {
    const std::string text = environmentValue("TAVRIX_SIM_LINE_SCALE");
    if (text.empty()) return 1.0;
    char* end = nullptr;
    const double scale = std::strtod(text.c_str(), &end);
    return end && *end == '\0' && scale > 0.0 && scale <= 100.0 ? scale : 1.0;
}

}  // namespace

void buildLine(BusConfig& config) {
    Pauses pauses;
    pauses.scale = lineScale();
    uint32_t arrival = 0;
    config.devices.clear();
    for (int port = 1; port <= linePorts; ++port) {
        DeviceConfig unit;
        unit.mode = Mode::Application;
        unit.versionMajor = 1;
        unit.versionMinor = 0;
        unit.portPath = "1-" + std::to_string(port);
        arrival += pauses.next(arrivalLeast, arrivalSpread);
        unit.arrivesAfterMilliseconds = arrival;
        unit.removedAfterUpdateMilliseconds = pauses.next(takenOffLeast, takenOffSpread);
        unit.replacedAfterRemovalMilliseconds =
            std::max(pauses.next(nextUnitLeast, nextUnitSpread), emptyPortLeast);
        unit.replacedEveryTime = true;
        if (port - 1 == crcUnit)
            unit.repluggedAfterFailureMilliseconds = static_cast<uint32_t>(replugPause * pauses.scale);
        config.devices.push_back(unit);
    }
    Fault crc;
    crc.kind = FaultKind::WrongCrc;
    crc.command = writeBlockCommand;
    crc.device = crcUnit;
    Fault pulled;
    pulled.kind = FaultKind::Unplugged;
    pulled.operation = Operation::WriteBytes;
    pulled.command = writeBlockCommand;
    pulled.occurrence = pulledAtWriteBlock;
    pulled.device = pulledUnit;
    config.faults = {crc, pulled};
}

bool scenarioSharesBus(const std::string& name) { return name == "line"; }

}  // namespace tavrix::sim
