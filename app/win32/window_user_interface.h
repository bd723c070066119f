#pragma once
// The run's user interface on the Windows API: warning boxes and questions
// as message boxes owned by no window; status lines and progress go to the
// window model, which the main window draws.
#include <windows.h>

#include <memory>
#include <string>

#include "app/window/window_model.h"
#include "device/services.h"

namespace tavrix::win32 {

// Posted to the main window whenever the model changed, from whichever
// thread changed it: the window's thread then repaints from the model.
constexpr UINT modelChangedMessage = WM_APP + 1;

// Message texts come as 8-bit text (UTF-8, in practice ASCII).
std::wstring widen(const char* text);

// Caption " ", warning icon, OK.
void showWarningBox(const char* text);
// Yes and No, no icon; NotShown when the box could not be created.
Answer askQuestionBox(const char* text, const char* caption);
// Draws the status lines of view at (10, 10) and (10, 40) in logical units,
// scaled to dpi, each with exactly its characters, trailing spaces included.
void drawStatusLines(HDC context, const WindowView& view, unsigned dpi);

// The user interface that a run of this window reports through.
UserInterface windowUserInterface(const std::shared_ptr<WindowModel>& model);

}  // namespace tavrix::win32
