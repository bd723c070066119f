#pragma once
// The bootloader's request/reply commands, one function each. Every
// command writes its request in one piece, waits up to 100 ms for each part
// of its reply and judges it; a reply that misses the wait counts as
// success and leaves the out values as they were.
#include <cstdint>

#include "device/update_job.h"

namespace tavrix {

// 0x00 -> 9-byte information reply (no status byte). Boxes: "Invalid Device
// Handle", "Error Sending Code", "Error Reading Data".
bool GetInfo(UpdateJob& job, DeviceInfo& info);
// 0x01 page -> status byte. Selects the page that ErasePage and WriteBlock
// act on; only a status byte 0 that arrived in time confirms it.
bool SetPage(UpdateJob& job, uint8_t page);
// SetPage, then 0x02 -> status byte.
bool ErasePage(UpdateJob& job, uint8_t page);
// ErasePage, then two WriteBlock requests 0x03 half data[256] -> two status
// bytes each, and after half 1 the device's CRC-16 of the page (high byte
// first), stored in crc only when it arrives. A page outside the flash
// image fails before anything is sent.
bool WritePage(UpdateJob& job, const FlashImage& image, uint8_t page, uint32_t& crc);
// 0x06 key1 key2 -> status byte. Does not test the handle; its caller does.
bool SetFlashKeys(UpdateJob& job, uint8_t key1, uint8_t key2);
// 0x07 low high (the validation signature) -> status byte.
bool WriteSignature(UpdateJob& job);
// 0x05, no reply. Box "Error Resetting Firmware" when it cannot be sent.
void ResetDevice(UpdateJob& job);

// GetInfo into job.info, prints "Application Version: M.m", and sets
// job.signaturePage from the device code. False, after its box, when the
// read fails or the device code is not supported; false without a box when
// no device is open.
bool readDeviceInfo(UpdateJob& job);

// Stores a 9-byte information reply into info; all fields change together.
void storeInfoReply(const uint8_t* reply, DeviceInfo& info);
// The last application page for a device code; false for unknown codes.
bool signaturePageFor(uint8_t deviceCode, uint8_t& page);

}  // namespace tavrix
