#pragma once
// Finding the device in either of its two modes, and asking a device that
// runs its application firmware to hand over to its bootloader.
#include <array>

#include "device/protocol.h"
#include "device/update_job.h"

namespace tavrix {

// Looks at the attached devices once. Bootloader mode: sets proceedFlag,
// true. Application mode: opens it, sends the enter-bootloader request,
// closes it, true with proceedFlag clear. No usable device: a warning box,
// false.
bool discoverDevice(UpdateJob& job);

// Writes the request and waits up to 100 ms for the firmware's answer byte,
// which it never reads. False when the write or a queue check failed.
bool sendEnterBootloaderRequest(UpdateJob& job,
                                const std::array<uint8_t, enterBootloaderRequestSize>& request);

}  // namespace tavrix
