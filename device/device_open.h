#pragma once
// Choosing, opening and closing the device.
#include "device/update_job.h"

namespace tavrix {

// Opens the first device that answers with the bootloader serial (and reads
// its information) or with an application serial (information not read;
// applicationModeFlag set). After it returns, deviceHandle is not -1
// exactly when a device is open. Reports its failures in warning boxes.
void openDevice(UpdateJob& job);
// Closes the job's device if one is open; the job's device fields always
// end as closed.
void closeDevice(UpdateJob& job);
// Counts the devices and those whose serial ends in "~" and prints both.
void refreshDeviceList(UpdateJob& job);

}  // namespace tavrix
