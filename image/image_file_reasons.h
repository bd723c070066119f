#pragma once
// The reasons readImageFile (image_acceptance.h) gives on every platform
// (image_file_posix.cpp, image_file_win32.cpp).
#include <filesystem>
#include <string>

#include "image/image_acceptance.h"

namespace tavrix {

// Built by appending: gcc 12 misjudges "literal" + std::string at -O2.
inline std::string imageFileTooLarge() {
    std::string reason = "larger than ";
    reason += std::to_string(maximumImageFileBytes / (1024 * 1024));
    reason += " MiB; no image file is that large";
    return reason;
}

// Why a path that is not a regular file is refused; null for a regular file.
inline const char* notRegularFileReason(std::filesystem::file_type type) {
    switch (type) {
        case std::filesystem::file_type::regular:
            return nullptr;
        case std::filesystem::file_type::directory:
            return "a directory, not a file";
        case std::filesystem::file_type::fifo:
            return "a FIFO (named pipe), not a regular file";
        case std::filesystem::file_type::block:
        case std::filesystem::file_type::character:
            return "a device, not a regular file";
        default:
            return "not a regular file";
    }
}

inline bool refuseImageFile(std::string& reason, std::string text) {
    reason = std::move(text);
    return false;
}

}  // namespace tavrix
