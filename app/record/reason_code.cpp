#include "app/record/reason_code.h"

namespace tavrix {
namespace {

// Version bytes of an image built without a version: erased flash.
constexpr uint8_t noVersionByte = 0xFF;

const char* programmingFaultCode(ProgrammingFault fault) {
    switch (fault) {
        case ProgrammingFault::FlashKeys:
        case ProgrammingFault::FlashKeysClear:
            return "flash-keys-failed";
        case ProgrammingFault::SignatureErase:
            return "erase-failed";
        case ProgrammingFault::PageWrite:
            return "write-failed";
        case ProgrammingFault::PageCrc:
            return "crc-mismatch";
        case ProgrammingFault::SignatureWrite:
            return "signature-write-failed";
        case ProgrammingFault::SignatureMismatch:
            return "signature-mismatch";
        case ProgrammingFault::None:
            break;
    }
    return nullptr;
}

}  // namespace

std::string reasonCode(const UpdateEnd& end) {
    const RunReport& report = end.report;
    // A stop ends a run whatever step it cut short; an update that ended
    // before the stop came is that update's.
    if (end.outcome == RunOutcome::Updated) return {};
    if (end.stopSignal != 0) return "stopped";
    switch (end.outcome) {
        case RunOutcome::NoDevice:
            return "no-device";
        case RunOutcome::NotAccessible:
            return "no-permission";
        case RunOutcome::None:
            return "not-started";
        case RunOutcome::Updated:
        case RunOutcome::NotUpdated:
            break;
    }
    if (end.unitLeft) return "unit-left";
    if (!report.bootloaderFound) return "no-bootloader";
    if (!report.deviceInfoRead) return "open-failed";
    if (!report.imageAccepted) return "image-refused";
    if (const char* code = programmingFaultCode(report.fault)) return code;
    // The image suited the device and programming never failed: a question
    // stood in the way and was not answered Yes.
    if (report.image.versionMajor == noVersionByte && report.image.versionMinor == noVersionByte)
        return "no-version-declined";
    const unsigned image = report.image.versionMajor * 256u + report.image.versionMinor;
    const unsigned device = report.deviceVersionMajor * 256u + report.deviceVersionMinor;
    if (image < device) return "downgrade-declined";
    return "unknown";
}

}  // namespace tavrix
