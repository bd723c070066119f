// The program without a toolkit: the Qt window is a program of its own,
// started in this process's place (exec) when a display is named. It parses
// the same command line and probes the display itself, so the outcome, the
// exit status, the process id and the signals are the same as a window
// built in; this program links no Qt, X11 or GTK library.
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "app/host/program_messages.h"
#include "app/window/window_launch.h"

namespace tavrix {

namespace {

const char* windowProgramName = "tavrix-update-window";

bool environmentNames(const char* name) {
    const char* value = std::getenv(name);
    return value && *value;
}

std::string ownDirectory() {
    char path[PATH_MAX];
    const ssize_t length = readlink("/proc/self/exe", path, sizeof path - 1);
    if (length <= 0) return {};
    const std::string program(path, static_cast<std::size_t>(length));
    return program.substr(0, program.rfind('/'));
}

// Beside this program in a build tree; installed, in its own folder under
// libexec (TAVRIX_WINDOW_DIRECTORY, relative to the program's folder).
std::string windowProgram() {
    const std::string directory = ownDirectory();
    if (directory.empty()) return {};
    for (const std::string& candidate :
         {directory + "/" + windowProgramName,
          directory + "/" TAVRIX_WINDOW_DIRECTORY "/" + windowProgramName})
        if (access(candidate.c_str(), X_OK) == 0) return candidate;
    return {};
}

}  // namespace

bool windowAvailable() {
    // Without a display named there is nothing to show a window on, and no
    // news in running in the terminal.
    if (!environmentNames("WAYLAND_DISPLAY") && !environmentNames("DISPLAY") &&
        !environmentNames("QT_QPA_PLATFORM"))
        return false;
    if (!windowProgram().empty()) return true;
    sayMessage(stderr,
               "the window is not installed (apt install tavrix-update-gui); running in the terminal");
    return false;
}

bool runWindow(int&, char** argv, int& exitStatus) {
    const std::string program = windowProgram();
    if (!program.empty()) execv(program.c_str(), argv);
    const int error = program.empty() ? ENOENT : errno;
    sayMessage(stderr, "cannot start the window (" + (program.empty() ? windowProgramName : program) +
                           ": " + std::strerror(error) + "); running in the terminal");
    exitStatus = 0;
    return false;
}

void chooseWindowRecord(const RecordChoice&) {}

}  // namespace tavrix
