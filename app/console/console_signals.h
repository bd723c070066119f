#pragma once
// Ctrl-C, SIGTERM and SIGHUP during a console run. While the flash is being
// written, a first signal only warns: stopping then would leave the device
// in its bootloader until the next update. Otherwise, and at a second
// signal, the program closes the device and ends by that signal.
namespace tavrix {

// First thing in main, before any thread starts: a reader that went away
// then shows as a failed write, which the program drops, instead of
// ending the process halfway through an update.
void ignoreBrokenPipes();

// From the main thread, after the console interface and the device library
// are installed and before any other thread starts: blocks the three
// signals in this and every later thread, gates the device library and
// starts the thread that takes the signals. False when it cannot; the
// signals then keep their default effect.
bool guardConsoleRunAgainstSignals();

}  // namespace tavrix
