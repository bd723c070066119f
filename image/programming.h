#pragma once
// The flash programming sequence: flash keys set, signature page erased,
// every marked page from 9 to signaturePage written and confirmed by its
// CRC, validation signature written and read back, flash keys cleared.
#include <cstdint>
#include <span>

#include "device/update_job.h"

namespace tavrix {

// True when the whole sequence succeeded; false after the first failure,
// which has shown its one warning box. Calls showProgress(n, total) before
// each page it writes, and showWriting(true) at its start and
// showWriting(false) at its end. Leaves proceedFlag alone.
bool programDevice(UpdateJob& job);

// CRC-16/KERMIT of one page as it stands in the flash image, filler
// included; the bootloader reports the same CRC of the page it wrote.
uint16_t pageCrc(std::span<const uint8_t, pageSize> page);

}  // namespace tavrix
