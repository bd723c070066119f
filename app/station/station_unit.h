#pragma once
// One unit of a station, in a process of its own: the console's update run
// on the unit the station chose (by port path), reported to the station as
// JSON Lines on a descriptor of its own (unit_channel.h) instead of being
// shown. The station reads them into the unit's row (see unit_row.h).
namespace tavrix {

// With the device library and the unit choice installed: runs the update
// under a signal guard like a console run's, and reports "done" the moment
// the signature is verified; the station watches the unit's way back.
// Refuses (exitUsage) unless started by a station. Returns the console's
// exit status.
int runStationUnit(bool answerYes);

}  // namespace tavrix
