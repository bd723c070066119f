#include <shlobj.h>
#include <windows.h>

#include "app/record/record_place.h"
#include "platform/win32/windows_text.h"

namespace tavrix {
namespace {

constexpr const char* placeUnderLocalAppData = "\\Tavrix Update\\updates.sqlite";

// %LOCALAPPDATA% as the user's session sets it (a test or a roaming setup
// may point it elsewhere); the shell's own folder when it is not set.
std::string localAppData() {
    wchar_t value[MAX_PATH * 2];
    const DWORD length = GetEnvironmentVariableW(L"LOCALAPPDATA", value, MAX_PATH * 2);
    if (length > 0 && length < MAX_PATH * 2)
        return platform::utf8FromWide(std::wstring(value, length));
    PWSTR known = nullptr;
    std::string folder;
    if (SHGetKnownFolderPath(FOLDERID_LocalAppData, 0, nullptr, &known) == S_OK)
        folder = platform::utf8FromWide(known);
    CoTaskMemFree(known);
    return folder;
}

bool isSeparator(char c) {
    return c == '\\' || c == '/';
}

// Where the folders that may be made begin: after "C:\" or "\\server\share\".
std::size_t firstMadeFolder(const std::string& path) {
    if (path.size() >= 2 && path[1] == ':') return 3;
    if (path.size() >= 2 && isSeparator(path[0]) && isSeparator(path[1])) {
        std::size_t at = 2;
        for (int part = 0; part < 2 && at != std::string::npos; ++part) {
            at = path.find_first_of("\\/", at);
            if (at != std::string::npos) ++at;
        }
        return at == std::string::npos ? path.size() : at;
    }
    return isSeparator(path[0]) ? 1 : 0;
}

}  // namespace

bool defaultRecordPath(std::string& path, std::string& why) {
    const std::string folder = localAppData();
    if (folder.empty()) {
        why =
            "no folder for the record: LOCALAPPDATA is not set and Windows names no local "
            "application data folder; give --record PATH";
        return false;
    }
    path = folder + placeUnderLocalAppData;
    return true;
}

// The folder inherits the user profile's permissions, which other users
// cannot read: the record names this user's units and images.
bool makeRecordFolder(const std::string& path, std::string& why) {
    if (path.empty()) return true;
    for (std::size_t separator = path.find_first_of("\\/", firstMadeFolder(path));
         separator != std::string::npos; separator = path.find_first_of("\\/", separator + 1)) {
        const std::string folder = path.substr(0, separator);
        if (CreateDirectoryW(platform::widenedFromUtf8(folder).c_str(), nullptr)) continue;
        const DWORD error = GetLastError();
        if (error == ERROR_ALREADY_EXISTS) continue;
        why = folder + ": " + platform::windowsErrorText(error);
        return false;
    }
    return true;
}

bool recordFileExists(const std::string& path) {
    return GetFileAttributesW(platform::widenedFromUtf8(path).c_str()) != INVALID_FILE_ATTRIBUTES;
}

}  // namespace tavrix
