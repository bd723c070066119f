/*
 * Asks Windows for sixteen random bytes in one call and formats them with versionFourIdText; id
 * stays untouched on failure.
 */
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
    // A null algorithm handle is valid here because the flag selects the system's generator.
    const NTSTATUS status = BCryptGenRandom(nullptr, bytes.data(), static_cast<ULONG>(bytes.size()),
                                            BCRYPT_USE_SYSTEM_PREFERRED_RNG);
    // Failure codes have the top bit set, so they are negative as NTSTATUS.
    if (status < 0) {
        char code[16];
        std::snprintf(code, sizeof code, "0x%08lX", static_cast<unsigned long>(status));
        why =
            std::string("no random bytes for the record's id: BCryptGenRandom failed (NTSTATUS ") +
            code + ")";
        return false;
    }
    id = versionFourIdText(bytes);
    return true;
}

}  // namespace tavrix
