#pragma once
// One unit of a station, in a process of its own: the console's update run
// on the unit the station chose (by port path), reported to the station as
// JSON Lines on standard output instead of being shown. The station reads
// them into the unit's row (see unit_row.h).
namespace tavrix {

// With the device library and the unit choice installed: runs the update
// under the same signal guard as a console run, then, when the unit
// restarts, waits until it is back on its port, so that the station does
// not take it for a new one. Returns the console's exit status.
int runStationUnit(bool answerYes);

}  // namespace tavrix
