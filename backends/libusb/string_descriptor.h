#pragma once
// A device's string descriptors as the 8-bit text the device library hands
// out: fetched by control transfers, UTF-16 turned into Latin-1.
#include <libusb.h>

#include <cstddef>
#include <cstdint>

namespace tavrix {

// Turns a raw string descriptor (length byte, type byte, UTF-16LE code
// units) into zero-terminated 8-bit text of at most capacity - 1
// characters. Characters outside Latin-1 become '?'. False when the bytes
// are not a string descriptor.
bool decodeStringDescriptor(const uint8_t* descriptor, std::size_t size, char* text,
                            std::size_t capacity);

// Reads string descriptor `index` in the device's first language into
// text. Index 0 (the device has no such string) gives the empty text.
// Returns a libusb error code (0 on success).
int readDeviceString(libusb_device_handle* handle, uint8_t index, char* text, std::size_t capacity);

}  // namespace tavrix
