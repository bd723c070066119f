#include "device/device_open.h"

#include <cstdio>
#include <cstring>
#include <optional>

#include "device/application_serial_list.h"
#include "device/bootloader_commands.h"
#include "device/locked_calls.h"
#include "device/process_flags.h"

namespace tavrix {
namespace {

bool endsInTilde(const char* serial) {
    const std::size_t length = std::strlen(serial);
    return length > 0 && serial[length - 1] == '~';
}

enum class Search { Selected, NotFound, Abandon };

// The first device, in index order, whose serial equals the bootloader
// serial or, not ending in "~", matches the application list. A serial that
// matches neither ends the search and the whole open.
Search searchDevice(UpdateJob& job, uint32_t count, uint32_t& selected) {
    const ApplicationSerialList list = makeApplicationSerialList();
    std::array<char, deviceStringSize> serial{};
    for (uint32_t index = 0; index < count; ++index) {
        if (!deviceAccepted(index)) continue;  // another unit was chosen
        if (readSerialString(index, serial) != statusOk) {
            showWarning("Error retrieving serial string!");
            // Whatever the buffer holds now says nothing about this device,
            // so it never selects one.
            return Search::Abandon;
        }
        if (endsInTilde(serial.data())) {
            if (job.selectedSerial == serial.data()) {
                selected = index;
                return Search::Selected;
            }
            continue;
        }
        if (!matchesApplicationSerial(list, serial.data())) return Search::Abandon;
        applicationModeFlag = 1;
        selected = index;
        return Search::Selected;
    }
    return Search::NotFound;
}

// The open steps; false as soon as one fails (after its box).
bool openSelected(UpdateJob& job, uint32_t index) {
    std::array<char, deviceStringSize> product{};
    if (lockedGetProductString(index, product.data(), productStringOption) != statusOk) {
        showWarning("Unable to retrive product string!");
        return false;
    }
    DeviceHandle handle = noDevice;
    if (lockedOpenByIndex(index, &handle) != statusOk) {
        job.deviceHandle = noDevice;
        showWarning("Unable to open handle to device!");
        return false;
    }
    job.deviceHandle = handle;
    // Bytes left from before the open must not pass for a reply.
    if (lockedFlushBuffers(job.deviceHandle) != statusOk) {
        showWarning("Unable to flush device bufers!");
        return false;
    }
    if (applicationModeFlag == 1) return true;
    if (!readDeviceInfo(job)) {
        showWarning("Failed to read device info!");
        return false;
    }
    return true;
}

void closeSteps(UpdateJob& job) {
    closeDevice(job);
    refreshDeviceList(job);
    readDeviceInfo(job);  // no device open: returns false without a box
}

}  // namespace

void closeDevice(UpdateJob& job) {
    if (job.deviceHandle != noDevice && lockedCloseHandle(job.deviceHandle) != statusOk)
        showWarning("Unable to close device handle!");
    markClosed(job);  // the handle is given up either way
}

void openDevice(UpdateJob& job) {
    // A handle still open here would otherwise be lost for good.
    if (job.deviceHandle != noDevice) closeDevice(job);

    bool pendingOpen = true;
    applicationModeFlag = 0;
    job.selectedSerial = bootloaderSerial;
    job.deviceHandle = noDevice;

    uint32_t count = 0;
    if (lockedCountDevices(&count) != statusOk) {
        showWarning("Error checking number of devices!");
        pendingOpen = false;
        count = 0;
    }

    uint32_t selected = 0;
    switch (searchDevice(job, count, selected)) {
        case Search::Abandon:
            return;  // no open steps, no close steps
        case Search::NotFound:
            showWarning("Error finding selected device!");
            pendingOpen = false;
            break;
        case Search::Selected:
            break;
    }

    if (pendingOpen && openSelected(job, selected)) return;
    closeSteps(job);
}

void refreshDeviceList(UpdateJob& job) {
    job.deviceCount = 0;
    unsigned bootloaderCount = 0;
    if (lockedCountDevices(&job.deviceCount) == statusOk) {
        std::array<char, deviceStringSize> serial{};
        for (uint32_t index = 0; index < job.deviceCount; ++index) {
            if (readSerialString(index, serial) != statusOk) {
                showWarning("Error retrieving serial string!");
                continue;
            }
            if (endsInTilde(serial.data())) ++bootloaderCount;
        }
    } else {
        job.deviceCount = 0;
    }
    char line[32];
    std::snprintf(line, sizeof line, "%u %u ", static_cast<unsigned>(job.deviceCount),
                  bootloaderCount);
    writeDiagnostic(line);
}

}  // namespace tavrix
