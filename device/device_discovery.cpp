#include "device/device_discovery.h"

#include <cstring>

#include "device/application_serial_list.h"
#include "device/device_open.h"
#include "device/locked_calls.h"
#include "device/process_flags.h"

namespace tavrix {

bool sendEnterBootloaderRequest(UpdateJob& job,
                                const std::array<uint8_t, enterBootloaderRequestSize>& request) {
    // No handle test: the library judges the handle.
    if (lockedWriteBytes(job.deviceHandle, request.data(), enterBootloaderRequestSize) != statusOk)
        return false;
    bool result = true;
    const uint32_t start = tickCount();
    while (static_cast<uint32_t>(tickCount() - start) < replyTimeoutMilliseconds) {
        uint32_t queued = 0;
        if (lockedCheckReceiveQueue(job.deviceHandle, &queued) != statusOk) {
            // Unlike a bootloader reply wait, a failed check does not end the wait.
            showWarning("Error Checking Queue");
            result = false;
            continue;
        }
        // The firmware's answer byte only tells that it heard us; it stays unread.
        if (queued >= 1) break;
    }
    return result;
}

bool discoverDevice(UpdateJob& job) {
    const ApplicationSerialList list = makeApplicationSerialList();
    proceedFlag = 0;

    uint32_t count = 0;
    if (lockedCountDevices(&count) != statusOk) {
        showWarning("Nothing connected!");
        return false;
    }
    std::array<char, deviceStringSize> serial{};
    bool unreadable = false;
    for (uint32_t index = 0; index < count; ++index) {
        if (!deviceAccepted(index)) continue;  // another unit was chosen
        if (readSerialString(index, serial) != statusOk) {
            unreadable = true;
            continue;  // skipped silently
        }
        // The first device whose serial can be read decides.
        if (std::strcmp(serial.data(), bootloaderSerial) == 0) {
            proceedFlag = 1;  // the open later selects it by the same serial
            return true;
        }
        if (!matchesApplicationSerial(list, serial.data())) {
            showWarning("Nothing connected!");
            return false;
        }
        const auto request = makeEnterBootloaderRequest();
        openDevice(job);
        if (applicationModeFlag != 1) return true;
        if (sendEnterBootloaderRequest(job, request)) writeDiagnostic("Bootload is enabled\n");
        // The device leaves the bus to restart in its bootloader; let go of it.
        closeDevice(job);
        return true;
    }
    // A device that is there but may not be opened is not "no device".
    const std::string problem = unreadable ? deviceAccessProblem() : std::string();
    job.deviceNotAccessible = !problem.empty();
    showWarning(problem.empty() ? "Error finding the selected device!" : problem.c_str());
    return false;
}

}  // namespace tavrix
