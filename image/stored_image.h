#pragma once
// The firmware image the updater carries, as scrambled Intel HEX text.
// Generated at build time (stored_image.cpp in the build tree) from the HEX
// file named by TAVRIX_FIRMWARE_HEX; only ever read.
#include <cstddef>
#include <cstdint>

#include "image/scramble.h"

namespace tavrix {

extern const uint8_t StoredImage[];
extern const std::size_t storedImageSize;
extern const DescrambleTableType DescrambleTable;

}  // namespace tavrix
