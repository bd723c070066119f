#pragma once
// The one-byte substitution the built-in image is stored in: every
// character of the Intel HEX text becomes a stored value 10..70, and the
// descramble table turns each stored value back into its character.
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

namespace tavrix {

constexpr uint8_t lowestStoredValue = 10;
constexpr uint8_t highestStoredValue = 70;
constexpr std::size_t descrambleTableSize = highestStoredValue - lowestStoredValue + 1;  // 61

using DescrambleTableType = std::array<uint8_t, descrambleTableSize>;

// The HEX text back from its stored form. A stored value outside 10..70
// has no entry and turns into 0, as does a value whose entry is 0.
std::string descrambleText(const uint8_t* stored, std::size_t size, const DescrambleTableType& table);

}  // namespace tavrix
