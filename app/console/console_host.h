#pragma once
// The console front-end: the same run, for scripts, production lines and
// terminals. Standard output keeps only the run's diagnostic lines;
// warnings, questions, status lines and progress go to standard error.
#include <cstdio>

namespace tavrix {

// Exit statuses of the console run.
constexpr int exitUpdated = 0;
constexpr int exitNotUpdated = 1;
constexpr int exitNoDevice = 2;
constexpr int exitNoDeviceLibrary = 3;
constexpr int exitDeviceNotAccessible = 4;  // there, but this user may not open it
constexpr int exitUsage = 64;

// Installs the console's user interface: answers are read from input, one
// line per question; showProgress draws only when progressOnTerminal.
void installConsoleInterface(std::FILE* input, std::FILE* messages, bool progressOnTerminal);

// Runs one update on its own thread, waits for it and maps its outcome to
// an exit status. The device library must already be installed.
int runConsoleUpdate();

}  // namespace tavrix
