#pragma once
// What the gadget's FunctionFS function tells the kernel about itself: one
// vendor-specific interface with a bulk OUT and a bulk IN endpoint, at full
// and at high speed, and the interface's string. Built as plain byte tables
// with our own little-endian helpers, so that they are constant expressions.
#include <array>
#include <cstddef>
#include <cstdint>

namespace tavrix::gadget {

constexpr void putLe16(uint8_t* out, uint16_t value) {
    out[0] = static_cast<uint8_t>(value & 0xFF);
    out[1] = static_cast<uint8_t>(value >> 8);
}

constexpr void putLe32(uint8_t* out, uint32_t value) {
    for (int i = 0; i < 4; ++i) out[i] = static_cast<uint8_t>(value >> (8 * i));
}

// The kernel's FunctionFS magics and flags (linux/usb/functionfs.h).
constexpr uint32_t descriptorsMagicV2 = 3;
constexpr uint32_t stringsMagic = 2;
constexpr uint32_t hasFullSpeed = 1;
constexpr uint32_t hasHighSpeed = 2;

constexpr std::size_t interfaceSize = 9;
constexpr std::size_t endpointSize = 7;  // without the audio fields
constexpr std::size_t speedBlockSize = interfaceSize + 2 * endpointSize;
// Header (magic, length, flags), two counts, a block per speed.
constexpr std::size_t descriptorsSize = 12 + 8 + 2 * speedBlockSize;

// The addresses FunctionFS sees are only an order: ep1 is the first one
// listed (OUT, host to device), ep2 the second (IN). The host reads the
// addresses the UDC gave them from the configuration descriptor.
constexpr uint8_t firstEndpointOut = 0x01;
constexpr uint8_t secondEndpointIn = 0x82;

constexpr void putSpeedBlock(uint8_t* out, uint16_t maxPacket) {
    const uint8_t interface[interfaceSize] = {9, 4, 0, 0, 2, 0xFF, 0, 0, 1};
    for (std::size_t i = 0; i < interfaceSize; ++i) out[i] = interface[i];
    const uint8_t addresses[2] = {firstEndpointOut, secondEndpointIn};
    for (int e = 0; e < 2; ++e) {
        uint8_t* endpoint = out + interfaceSize + e * endpointSize;
        endpoint[0] = endpointSize;
        endpoint[1] = 5;  // endpoint descriptor
        endpoint[2] = addresses[e];
        endpoint[3] = 2;  // bulk
        putLe16(endpoint + 4, maxPacket);
        endpoint[6] = 0;
    }
}

constexpr std::array<uint8_t, descriptorsSize> makeDescriptors() {
    std::array<uint8_t, descriptorsSize> table{};
    putLe32(table.data(), descriptorsMagicV2);
    putLe32(table.data() + 4, static_cast<uint32_t>(descriptorsSize));
    putLe32(table.data() + 8, hasFullSpeed | hasHighSpeed);
    putLe32(table.data() + 12, 3);  // descriptors per speed
    putLe32(table.data() + 16, 3);
    putSpeedBlock(table.data() + 20, 64);
    putSpeedBlock(table.data() + 20 + speedBlockSize, 512);
    return table;
}

constexpr char interfaceName[] = "Tavrix bulk";
// Header (magic, length, string count, language count), the language
// code, the string with its terminating zero.
constexpr std::size_t stringsSize = 16 + 2 + sizeof interfaceName;

constexpr std::array<uint8_t, stringsSize> makeStrings() {
    std::array<uint8_t, stringsSize> table{};
    putLe32(table.data(), stringsMagic);
    putLe32(table.data() + 4, static_cast<uint32_t>(stringsSize));
    putLe32(table.data() + 8, 1);
    putLe32(table.data() + 12, 1);
    putLe16(table.data() + 16, 0x0409);  // English (United States)
    for (std::size_t i = 0; i < sizeof interfaceName; ++i)
        table[18 + i] = static_cast<uint8_t>(interfaceName[i]);
    return table;
}

constexpr auto descriptors = makeDescriptors();
constexpr auto strings = makeStrings();

}  // namespace tavrix::gadget
