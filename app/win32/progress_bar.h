#pragma once
// The run's progress in the main window: a common-controls progress bar
// below the two status lines, shown while the model has progress.
#include <windows.h>

#include "app/window/window_model.h"

namespace tavrix::win32 {

// The bar's child window identifier.
constexpr int progressBarId = 1001;

// Creates the hidden bar in the main window (from its WM_CREATE).
HWND createProgressBar(HWND window, HINSTANCE instance);
// Puts the bar in its place for the window's size and DPI.
void placeProgressBar(HWND window);
// Shows the view's pages written of its total, or hides the bar when the
// view has no progress.
void showProgress(HWND window, const WindowView& view);

}  // namespace tavrix::win32
