#pragma once
// Text at the edge of the Windows API, for the Windows parts of the
// program. Inside the program text is UTF-8, as on Linux; the wide (UTF-16)
// API calls take and give it through these.
#include <string>

namespace tavrix::platform {

std::wstring widenedFromUtf8(const std::string& text);
std::string utf8FromWide(const std::wstring& text);

// "WHAT (Windows error N)", N being GetLastError() as it is now.
std::string withWindowsError(const std::string& what);

// What Windows says of error (in the system's language), then
// " (Windows error N)".
std::string windowsErrorText(unsigned long error);

}  // namespace tavrix::platform
