#include "app/host/outcome_line.h"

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
            if (!unit.unmatchedChoice.empty())
                return "not updated: " + unit.unmatchedChoice +
                       "; choose one that tavrix-update --list shows";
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
    // Where it failed: the page, or the two device codes.
    std::string where;
    if (report.faultPageNumber > 0)
        where = " at " + pageOfText(report.faultPageNumber, report.imagePages);
    else if (report.faultPage >= 0)
        where = " at the signature page";
    if (report.deviceInfoRead && !report.imageAccepted && report.image.deviceCode != 0 &&
        report.image.deviceCode != report.deviceCode)
        where = " (the image is for device code " + hexByte(report.image.deviceCode) +
                ", the device has " + hexByte(report.deviceCode) + ")";
    const std::string head =
        std::string("not updated") + (left.nothingWritten ? ", nothing written" : "") + where;
    if (unit.leftTheBus) {
        if (left.nothingWritten)
            return head + ", the unit left the bus: plug it in again and " + runAgain;
        return head +
               ", the unit left the bus: plugged in again, it waits in its bootloader without "
               "complete firmware; " +
               runAgain;
    }
    if (!left.nothingWritten) return head + ": " + left.state + "; " + runAgain;
    // Nothing was written: firmware that ran before the switch still can.
    if (report.startedInApplication)
        return head + ": " + left.state + "; power-cycle it to start its firmware again, or " +
               runAgain;
    return head + ": " + left.state + "; " + runAgain;
}

std::string stoppedOutcomeLine(const char* signalName, DeviceReached reached) {
    const std::string stopped = std::string("stopped by ") + signalName + ": ";
    switch (reached) {
        case DeviceReached::Nothing:
            return "not updated, nothing written, " + stopped + "the device is as it was; " +
                   runAgain;
        case DeviceReached::Switched:
            return "not updated, nothing written, " + stopped +
                   "the device was switched to its bootloader, its firmware intact; power-cycle "
                   "it to start its firmware again, or " +
                   runAgain;
        case DeviceReached::FlashTouched:
            return "not updated, " + stopped +
                   "the device waits in its bootloader without complete firmware; " + runAgain;
        case DeviceReached::Restarted:
            break;
    }
    return "written and verified, " + stopped +
           "the device restarts with the new firmware; run tavrix-update --list to see it";
}

}  // namespace tavrix
