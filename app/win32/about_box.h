#pragma once
// The About box (dialog 103): the program's name, its version and the
// built-in image's.
#include <windows.h>

#include <string>

namespace tavrix::win32 {

// "Version 1.0.0": the program's version.
std::string programVersionLine();
// "Built-in image: version 1.2, device code 0x84", or why the image is refused.
std::string builtInImageLine();

// Fills in the two version lines when the dialog opens and handles its OK
// and Cancel commands, which end it; every other message is left to the
// dialog manager.
INT_PTR CALLBACK aboutBoxProcedure(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);

}  // namespace tavrix::win32
