/*
 * Fills sixteen bytes from getrandom and formats them with versionFourIdText; id is written only
 * on success.
 */
#include <sys/random.h>

#include <array>
#include <cerrno>
#include <cstdint>
#include <cstring>

#include "app/record/record_id.h"

namespace tavrix {

bool newRecordId(std::string& id, std::string& why) {
    std::array<uint8_t, 16> bytes{};
    std::size_t filled = 0;
    // getrandom may deliver fewer bytes than asked or be interrupted by a signal, so each pass
    // continues after what is filled.
    while (filled < bytes.size()) {
        const ssize_t got = getrandom(bytes.data() + filled, bytes.size() - filled, 0);
        if (got < 0) {
            if (errno == EINTR) continue;
            why = std::string("no random bytes for the record's id: ") + std::strerror(errno);
            return false;
        }
        filled += static_cast<std::size_t>(got);
    }
    id = versionFourIdText(bytes);
    return true;
}

}  // namespace tavrix
