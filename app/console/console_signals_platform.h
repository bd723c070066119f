#pragma once
// What a console run's guard (console_signals.cpp) says and does its own way
// on each platform (console_signals_posix.cpp, console_signals_win32.cpp).
namespace tavrix {

// The warning when the terminal goes away while the flash is written.
const char* terminalGoneInWritingWarning();
// Last, before a stop ends the program.
void leaveConsoleForStop();

}  // namespace tavrix
