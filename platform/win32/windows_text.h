#pragma once
// Text at the edge of the Windows API, for the Windows parts of the program.
#include <string>

namespace tavrix::platform {

// From the ANSI code page, in which command-line arguments come, to UTF-16.
std::wstring widenedFromAnsi(const std::string& text);

// "WHAT (Windows error N)", N being GetLastError() as it is now.
std::string withWindowsError(const std::string& what);

}  // namespace tavrix::platform
