#include "app/console/outcome_line.h"

#include <cstdio>

namespace tavrix {
namespace {

std::string secondsText(uint32_t milliseconds) {
    char text[32];
    std::snprintf(text, sizeof text, "%u.%u s", milliseconds / 1000, milliseconds % 1000 / 100);
    return text;
}

constexpr const char* runAgain = "run tavrix-update again";

}  // namespace

std::string versionText(unsigned major, unsigned minor) {
    return std::to_string(major) + "." + std::to_string(minor);
}

DeviceLeftAs deviceLeftAs(const RunReport& report) {
    if (!report.bootloaderFound) return {"the device did not come back in its bootloader", false};
    if (report.flashTouched)
        return {"the device waits in its bootloader without complete firmware", false};
    return {"the device waits in its bootloader", true};
}

std::string outcomeLine(RunOutcome outcome, const RunReport& report, const UnitSeen& unit,
                        uint32_t elapsedMilliseconds) {
    switch (outcome) {
        case RunOutcome::Updated: {
            std::string line = "updated " + (unit.name.empty() ? "the device" : unit.name);
            if (!unit.portPath.empty()) line += " at " + unit.portPath;
            line += ": ";
            if (report.deviceInfoRead)
                line += versionText(report.deviceVersionMajor, report.deviceVersionMinor) + " -> ";
            line += versionText(report.image.versionMajor, report.image.versionMinor) + ", " +
                    std::to_string(report.imagePages) + " pages, " +
                    secondsText(elapsedMilliseconds) + ", signature verified";
            return line;
        }
        case RunOutcome::NoDevice:
            return std::string("not updated: no device found; connect one and ") + runAgain;
        case RunOutcome::NotAccessible:
            return "not updated: this user may not open the device (see above)";
        case RunOutcome::None:
            return "not updated: the update could not be started";
        case RunOutcome::NotUpdated:
            break;
    }
    const DeviceLeftAs left = deviceLeftAs(report);
    if (!report.bootloaderFound)
        return "not updated: " + left.state + "; unplug it, plug it in again and " + runAgain;
    if (!left.nothingWritten) return "not updated: " + left.state + "; " + runAgain;
    // Nothing was written: firmware that ran before the switch still can.
    if (report.startedInApplication)
        return "not updated, nothing written: " + left.state +
               "; power-cycle it to start its firmware again, or " + runAgain;
    return "not updated, nothing written: " + left.state + "; " + runAgain;
}

}  // namespace tavrix
