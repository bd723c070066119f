// Linux and other POSIX hosts: the image file read through its descriptor.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <memory>
#include <system_error>

#include "image/image_file_reasons.h"

namespace tavrix {
namespace {

std::string systemReason(int error) {
    return error != 0 ? std::generic_category().message(error) : "an unknown error";
}

}  // namespace

// Opened once and checked on the open descriptor: a name checked and then
// opened again could meanwhile name a FIFO, which would block the read.
// O_NONBLOCK lets even a FIFO's open return at once.
bool readImageFile(const std::string& path, std::string& text, std::string& reason) {
    text.clear();
    const int file = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (file < 0) return refuseImageFile(reason, "cannot open the file: " + systemReason(errno));
    const auto closeFile = std::unique_ptr<const int, void (*)(const int*)>(
        &file, [](const int* descriptor) { ::close(*descriptor); });
    struct stat facts {};
    if (fstat(file, &facts) != 0)
        return refuseImageFile(reason, "cannot open the file: " + systemReason(errno));
    const auto type = S_ISREG(facts.st_mode)   ? std::filesystem::file_type::regular
                      : S_ISDIR(facts.st_mode)  ? std::filesystem::file_type::directory
                      : S_ISFIFO(facts.st_mode) ? std::filesystem::file_type::fifo
                      : S_ISCHR(facts.st_mode)  ? std::filesystem::file_type::character
                      : S_ISBLK(facts.st_mode)  ? std::filesystem::file_type::block
                                                : std::filesystem::file_type::unknown;
    if (const char* notRegular = notRegularFileReason(type))
        return refuseImageFile(reason, notRegular);
    if (static_cast<std::uintmax_t>(facts.st_size) > maximumImageFileBytes)
        return refuseImageFile(reason, imageFileTooLarge());
    // Bounded whatever the file claims: one that grows while it is read
    // stops one buffer past the limit.
    char buffer[65536];
    while (text.size() <= maximumImageFileBytes) {
        const ssize_t got = ::read(file, buffer, sizeof buffer);
        if (got == 0) break;
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) {
            const int readError = errno;
            text.clear();
            return refuseImageFile(reason, "cannot read the file: " + systemReason(readError));
        }
        text.append(buffer, static_cast<std::size_t>(got));
    }
    if (text.size() <= maximumImageFileBytes) return true;
    text.clear();
    return refuseImageFile(reason, imageFileTooLarge());
}

}  // namespace tavrix
