#pragma once
// Signals around a console run. While the flash is being written, a first
// Ctrl-C or SIGTERM only warns: stopping then would leave the device in its
// bootloader until the next update; a second one stops anyway. SIGHUP never
// stops the writing: it comes when the terminal is gone, and nobody is left
// there to confirm. Outside the writing each of the three closes the device
// and ends the program by that signal. A signal the caller set to be
// ignored (nohup, a script's background job) stays ignored.
namespace tavrix {

// First thing in main, before any thread starts: a reader that went away
// then shows as a failed write, which the program drops, instead of
// ending the process halfway through an update.
void ignoreBrokenPipes();

// From the main thread, after the console interface and the device library
// are installed and before any other thread starts: blocks the signals it
// takes in this and every later thread, gates the device library and
// starts the thread that takes the signals. False when it cannot; the
// signals then keep their default effect.
bool guardConsoleRunAgainstSignals();

// Said and done its own way on each platform (console_signals_posix.cpp,
// console_signals_win32.cpp), for console_signals.cpp.

// The warning when the terminal goes away while the flash is written.
const char* terminalGoneInWritingWarning();
// Last, before a stop ends the program.
void leaveConsoleForStop();

}  // namespace tavrix
