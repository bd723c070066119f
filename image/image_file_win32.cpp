// Windows: the image file opened by its wide name (the UTF-8 name widened:
// a folder named in any script), once, and checked on the open handle, as
// on Linux: a name checked and then opened again could meanwhile name
// something else. Opening a pipe or a device returns at once; neither is
// read.
#include <windows.h>

#include <memory>

#include "image/image_file_reasons.h"
#include "platform/win32/windows_text.h"

namespace tavrix {
namespace {

std::filesystem::file_type typeOf(HANDLE file) {
    switch (GetFileType(file)) {
        case FILE_TYPE_CHAR:
            return std::filesystem::file_type::character;
        case FILE_TYPE_PIPE:
            return std::filesystem::file_type::fifo;
        case FILE_TYPE_DISK: {
            BY_HANDLE_FILE_INFORMATION facts{};
            if (!GetFileInformationByHandle(file, &facts))
                return std::filesystem::file_type::unknown;
            return (facts.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0
                       ? std::filesystem::file_type::directory
                       : std::filesystem::file_type::regular;
        }
        default:
            return std::filesystem::file_type::unknown;
    }
}

std::string lastErrorReason(const char* what) {
    return std::string(what) + ": " + platform::windowsErrorText(GetLastError());
}

}  // namespace

bool readImageFile(const std::string& path, std::string& text, std::string& reason) {
    text.clear();
    // Backup semantics open a directory too, so that it is named as one.
    const HANDLE file = CreateFileW(platform::widenedFromUtf8(path).c_str(), GENERIC_READ,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                    OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return refuseImageFile(reason, lastErrorReason("cannot open the file"));
    const auto closeFile = std::unique_ptr<void, decltype(&CloseHandle)>(file, &CloseHandle);
    if (const char* notRegular = notRegularFileReason(typeOf(file)))
        return refuseImageFile(reason, notRegular);
    LARGE_INTEGER size{};
    if (GetFileSizeEx(file, &size) &&
        static_cast<unsigned long long>(size.QuadPart) > maximumImageFileBytes)
        return refuseImageFile(reason, imageFileTooLarge());
    // Bounded whatever the file claims: one that grows while it is read
    // stops one buffer past the limit.
    char buffer[65536];
    while (text.size() <= maximumImageFileBytes) {
        DWORD got = 0;
        if (!ReadFile(file, buffer, sizeof buffer, &got, nullptr)) {
            text.clear();
            return refuseImageFile(reason, lastErrorReason("cannot read the file"));
        }
        if (got == 0) break;
        text.append(buffer, got);
    }
    if (text.size() <= maximumImageFileBytes) return true;
    text.clear();
    return refuseImageFile(reason, imageFileTooLarge());
}

}  // namespace tavrix
