#pragma once
// Windows: where a station's unit takes its stops from.
#include <windows.h>

namespace tavrix {

// Before the guard starts: this process is a station's unit, whose stops
// come from its station alone, one byte each (the stop's number) on pipe,
// read on a thread of its own. Ctrl-C and Ctrl-Break at the console are the
// station's, which passes one on only when asked twice: Windows sends
// Ctrl-Break to every process of the console, whatever its process group,
// and taken here too it would stop the unit's writing at the second.
// Closing the console is still the unit's own, as it is every process's.
void takeStopsFromStation(HANDLE pipe);

}  // namespace tavrix
