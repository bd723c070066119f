// POSIX: a sealed memory file, inherited by every unit.
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "app/station/shared_image.h"

namespace tavrix {
namespace {

// Inherited by every unit: no close-on-exec.
int keptImage = -1;
constexpr int keptImageLowest = 10;

}  // namespace

bool keepImageForUnits(const std::string& text, std::string& reason) {
    const int file = memfd_create("tavrix-image", MFD_ALLOW_SEALING);
    if (file < 0) {
        reason = std::string("cannot keep it for the units: ") + std::strerror(errno);
        return false;
    }
    for (std::size_t written = 0; written < text.size();) {
        const ssize_t count = ::write(file, text.data() + written, text.size() - written);
        if (count < 0 && errno == EINTR) continue;
        if (count <= 0) {
            reason = std::string("cannot keep it for the units: ") + std::strerror(errno);
            ::close(file);
            return false;
        }
        written += static_cast<std::size_t>(count);
    }
    if (fcntl(file, F_ADD_SEALS, F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_WRITE | F_SEAL_SEAL) != 0) {
        reason = std::string("cannot seal it for the units: ") + std::strerror(errno);
        ::close(file);
        return false;
    }
    // Clear of the numbers a unit's process gives its standard streams and
    // its report pipe.
    keptImage = fcntl(file, F_DUPFD, keptImageLowest);
    ::close(file);
    if (keptImage < 0) {
        reason = std::string("cannot keep it for the units: ") + std::strerror(errno);
        return false;
    }
    return true;
}

std::string unitImageArgument() {
    // A unit opens its own description of the memory file through /proc:
    // the same sealed bytes.
    return "--image=/proc/self/fd/" + std::to_string(keptImage);
}

}  // namespace tavrix
