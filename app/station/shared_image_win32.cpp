// Windows: the accepted text goes into a new file in the temporary folder,
// which the station holds open for as long as it runs, sharing it for
// reading only: nobody can change, replace or delete it meanwhile, and each
// unit reads it as an ordinary --image file. The station deletes it at its
// end (one killed leaves it behind in the temporary folder).
#include <windows.h>

#include <cstdlib>

#include "app/station/shared_image.h"
#include "platform/win32/windows_text.h"

namespace tavrix {
namespace {

// UTF-8, as the units' --image argument carries it; the temporary folder
// may be named in any script.
std::string keptImagePath;
HANDLE keptImage = INVALID_HANDLE_VALUE;

void deleteKeptImage() {
    CloseHandle(keptImage);
    DeleteFileW(platform::widenedFromUtf8(keptImagePath).c_str());
}

}  // namespace

bool keepImageForUnits(const std::string& text, std::string& reason) {
    wchar_t folder[MAX_PATH + 1] = {};
    const DWORD length = GetTempPathW(MAX_PATH + 1, folder);
    if (length == 0 || length > MAX_PATH) {
        reason = platform::withWindowsError("cannot keep it for the units: no temporary folder");
        return false;
    }
    keptImagePath = platform::utf8FromWide(std::wstring(folder, length)) + "tavrix-image-" +
                    std::to_string(GetCurrentProcessId()) + "-" + std::to_string(GetTickCount()) +
                    ".hex";
    keptImage =
        CreateFileW(platform::widenedFromUtf8(keptImagePath).c_str(), GENERIC_READ | GENERIC_WRITE,
                    FILE_SHARE_READ, nullptr, CREATE_NEW, FILE_ATTRIBUTE_TEMPORARY, nullptr);
    if (keptImage == INVALID_HANDLE_VALUE) {
        reason = platform::withWindowsError("cannot keep it for the units");
        return false;
    }
    DWORD written = 0;
    if (!WriteFile(keptImage, text.data(), static_cast<DWORD>(text.size()), &written, nullptr) ||
        written != text.size() || !FlushFileBuffers(keptImage)) {
        reason = platform::withWindowsError("cannot keep it for the units");
        deleteKeptImage();
        return false;
    }
    std::atexit(deleteKeptImage);
    return true;
}

std::string unitImageArgument() {
    return "--image=" + keptImagePath;
}

}  // namespace tavrix
