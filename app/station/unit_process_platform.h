#pragma once
// Between a unit's process's shared part (unit_process.cpp) and its part for
// each platform (unit_process_posix.cpp, unit_process_win32.cpp).
#include <string>

#include "app/station/unit_process.h"

namespace tavrix {

// Per platform: appends what the unit's report pipe holds now to
// process.pending, without waiting. False once the pipe has ended; it is
// closed then and process.output is -1.
bool readUnitOutput(UnitProcess& process);

// Shared: how a unit's process that exited with code ended, as
// reapUnitProcess says it.
std::string howUnitExited(long long code);

}  // namespace tavrix
