#include "platform/win32/windows_text.h"

#include <windows.h>

namespace tavrix::platform {

std::wstring widenedFromAnsi(const std::string& text) {
    const int length = MultiByteToWideChar(CP_ACP, 0, text.data(), static_cast<int>(text.size()),
                                           nullptr, 0);
    std::wstring wide(static_cast<size_t>(length), L'\0');
    MultiByteToWideChar(CP_ACP, 0, text.data(), static_cast<int>(text.size()), wide.data(),
                        length);
    return wide;
}

std::string withWindowsError(const std::string& what) {
    const DWORD error = GetLastError();
    return what + " (Windows error " + std::to_string(error) + ")";
}

}  // namespace tavrix::platform
