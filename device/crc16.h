#pragma once
// CRC-16/KERMIT, the page check both the bootloader and the updater compute:
// polynomial 0x1021 reflected (0x8408), initial value 0, no final XOR.
// Check value over "123456789": 0x2189.
#include <cstddef>
#include <cstdint>

namespace tavrix {

uint16_t crc16Kermit(const uint8_t* data, std::size_t size);

}  // namespace tavrix
