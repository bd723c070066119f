#pragma once
// The platform's window, when this build has one or can start one.
namespace tavrix {

struct RecordChoice;

// True when a window can be shown: a display is there and the window is
// built in or installed. When it is not, says why in one line if that is
// news (a display that cannot be reached, a window that is not installed).
bool windowAvailable();
// Runs the window until it closes and returns the exit status; the device
// library is already installed. False, with one line said, when the window
// could not be started after all: the caller runs in the terminal.
bool runWindow(int& argc, char** argv, int& exitStatus);
// What the command line says about the record, for a window built into this
// program (a window program of its own reads its command line itself).
void chooseWindowRecord(const RecordChoice& choice);

}  // namespace tavrix
