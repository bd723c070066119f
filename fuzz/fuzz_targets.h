#pragma once
// The fuzz targets as plain functions, so that the libFuzzer entry points
// and the unit test that replays kept inputs call the same code. Each
// returns 0; a broken property aborts with a message on standard error.
#include <cstddef>
#include <cstdint>

namespace tavrix::fuzz {

// The Intel HEX loader on arbitrary text.
int hexLoaderTarget(const uint8_t* data, std::size_t size);
// The bootloader commands, device open, discovery, programming and whole
// runs against a device library whose every answer comes from the input.
int replyTarget(const uint8_t* data, std::size_t size);

// Aborts with `what` when `holds` is false.
void require(bool holds, const char* what);

}  // namespace tavrix::fuzz
