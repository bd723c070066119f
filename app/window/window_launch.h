#pragma once
// The platform's window, when this build has one.
namespace tavrix {

// True when this build has a window and a display to show it on.
bool windowAvailable();
// Runs the window until it closes; the device library is already installed.
int runWindow(int& argc, char** argv);

}  // namespace tavrix
