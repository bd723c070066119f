#pragma once
// Small Intel HEX texts for tests, with correct record checksums.
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace tavrix::testing {

// One data record: count, address, type 00, data, checksum, line end.
inline std::string hexRecord(unsigned address, const std::vector<uint8_t>& data,
                             const std::string& lineEnd = "\n") {
    std::vector<uint8_t> body{static_cast<uint8_t>(data.size()), static_cast<uint8_t>(address >> 8),
                              static_cast<uint8_t>(address & 0xFF), 0x00};
    body.insert(body.end(), data.begin(), data.end());
    unsigned sum = 0;
    for (uint8_t byte : body) sum += byte;
    body.push_back(static_cast<uint8_t>(-sum & 0xFF));
    std::string text = ":";
    for (uint8_t byte : body) {
        char digits[3];
        std::snprintf(digits, sizeof digits, "%02X", byte);
        text += digits;
    }
    return text + lineEnd;
}

inline const std::string hexEndOfFile = ":00000001FF\n";

}  // namespace tavrix::testing
