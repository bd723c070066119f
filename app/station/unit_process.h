#pragma once
// A unit's update in a child process: started with its own arguments, its
// reports on a pipe of their own (unit_channel.h) that the station reads
// line by line, in a process
// group of its own so that a Ctrl-C at the terminal reaches the station
// alone (the station decides what a stop means for the units).
#include <sys/types.h>

#include <string>
#include <vector>

namespace tavrix {

struct UnitProcess {
    pid_t pid = -1;
    int output = -1;        // read end of the child's report pipe; -1 once closed
    std::string pending;    // a line not yet ended
};

// Before the first unit starts: the units' ends are seen whatever the
// station inherited (on Linux, a SIGCHLD left ignored would hide them).
void prepareToReapUnits();

// Starts program with arguments (without argv[0]); standard input and
// output are /dev/null, standard error is the station's, and its
// environment names this station. False with a reason when it cannot start.
bool startUnitProcess(const std::string& program, const std::vector<std::string>& arguments,
                      UnitProcess& process, std::string& error);

// Reads what is there without blocking and hands over every whole line.
// False once the child's output has ended (then the fd is closed).
bool readUnitLines(UnitProcess& process, std::vector<std::string>& lines);

// Waits for the child to end and says how it ended: empty for exit status
// 0, else e.g. "the unit's process ended with status 1" or "... by SIGKILL".
// exitStatus is the status, or 128+N for signal N.
int reapUnitProcess(UnitProcess& process, std::string& how);

// Passes a stop signal on to the child, whose own guard decides.
void signalUnitProcess(const UnitProcess& process, int number);

// This program, for starting copies of itself.
std::string ownProgramPath(const char* argv0);

// Between the shared part (unit_process.cpp) and the part for each
// platform (unit_process_posix.cpp, unit_process_win32.cpp).

// Per platform: appends what the unit's report pipe holds now to
// process.pending, without waiting. False once the pipe has ended; it is
// closed then and process.output is -1.
bool readUnitOutput(UnitProcess& process);

// Shared: how a unit's process that exited with code ended, as
// reapUnitProcess says it.
std::string howUnitExited(long long code);

}  // namespace tavrix
