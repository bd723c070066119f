/*
 * Formats sixteen bytes as lowercase UUID text, after overwriting the six bits that hold version
 * and variant.
 */
#include "app/record/record_id.h"

namespace tavrix {

std::string versionFourIdText(std::array<uint8_t, 16> bytes) {
    bytes[6] = static_cast<uint8_t>((bytes[6] & 0x0F) | 0x40);  // version 4
    bytes[8] = static_cast<uint8_t>((bytes[8] & 0x3F) | 0x80);  // RFC 4122 variant
    static constexpr char digits[] = "0123456789abcdef";
    std::string id;
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        // A hyphen precedes these bytes, giving groups of 8-4-4-4-12 digits.
        if (i == 4 || i == 6 || i == 8 || i == 10) id += '-';
        id += digits[bytes[i] >> 4];
        id += digits[bytes[i] & 0x0F];
    }
    return id;
}

}  // namespace tavrix
