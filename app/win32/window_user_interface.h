#pragma once
// The run's user interface on the Windows API: warning boxes and questions
// as message boxes owned by no window, status lines painted straight into
// the main window.
#include <windows.h>

#include <string>

#include "app/win32/status_line_memory.h"
#include "device/services.h"

namespace tavrix::win32 {

// Posted to the main window after a status line was painted: the window's
// thread then repaints, which makes the line appear at once under Wine and
// draws the remembered lines again.
constexpr UINT statusLinesChangedMessage = WM_APP + 1;

// Message texts come as 8-bit text (UTF-8, in practice ASCII).
std::wstring widen(const char* text);

// Caption " ", warning icon, OK.
void showWarningBox(const char* text);
// Yes and No, no icon; NotShown when the box could not be created.
Answer askQuestionBox(const char* text, const char* caption);
// GetDC, TextOutW at (10, y) with exactly count characters, ReleaseDC; then
// remembers the line and asks the window to refresh.
void paintStatusLineInto(HWND window, StatusLineMemory& memory, int y, const wchar_t* text,
                         int count);
// Draws the remembered lines into a device context of the window.
void drawRememberedLines(HDC context, StatusLineMemory& memory);

// The user interface that a run of this window reports through.
UserInterface windowUserInterface(HWND window, StatusLineMemory& memory);

}  // namespace tavrix::win32
