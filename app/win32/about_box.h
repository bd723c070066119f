#pragma once
// The About box (dialog 103).
#include <windows.h>

namespace tavrix::win32 {

// Handles the dialog's initialisation (default focus) and its OK and Cancel
// commands, which end it; every other message is left to the dialog manager.
INT_PTR CALLBACK aboutBoxProcedure(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);

}  // namespace tavrix::win32
