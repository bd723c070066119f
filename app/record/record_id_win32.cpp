#include <windows.h>
// After windows.h, which bcrypt.h needs.
#include <bcrypt.h>

#include <array>
#include <cstdint>
#include <cstdio>

#include "app/record/record_id.h"

namespace tavrix {

bool newRecordId(std::string& id, std::string& why) {
    std::array<uint8_t, 16> bytes{};
    const NTSTATUS status = BCryptGenRandom(nullptr, bytes.data(), static_cast<ULONG>(bytes.size()),
                                            BCRYPT_USE_SYSTEM_PREFERRED_RNG);
    if (status < 0) {
        char code[16];
        std::snprintf(code, sizeof code, "0x%08lX", static_cast<unsigned long>(status));
        why =
            std::string("no random bytes for the record's id: BCryptGenRandom failed (NTSTATUS ") +
            code + ")";
        return false;
    }
    bytes[6] = static_cast<uint8_t>((bytes[6] & 0x0F) | 0x40);  // version 4
    bytes[8] = static_cast<uint8_t>((bytes[8] & 0x3F) | 0x80);  // RFC 4122 variant
    static constexpr char digits[] = "0123456789abcdef";
    id.clear();
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        if (i == 4 || i == 6 || i == 8 || i == 10) id += '-';
        id += digits[bytes[i] >> 4];
        id += digits[bytes[i] & 0x0F];
    }
    return true;
}

}  // namespace tavrix
