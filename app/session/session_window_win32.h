#pragma once
// The console's hidden window that hears of the session's end (Windows).
namespace tavrix {

inline constexpr wchar_t consoleSessionWindowClass[] = L"TavrixUpdateConsoleSession";

}  // namespace tavrix
