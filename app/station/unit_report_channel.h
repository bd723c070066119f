#pragma once
// The unit's side of its report channel (unit_channel.h), one file per
// platform: how it finds the channel and how a report line goes out.
#include <string>

namespace tavrix {

// Started by a station: its parent is the station named in the
// environment, and its report channel is a pipe. Then the unit dies with
// its station. False for a process that is no station's unit, or whose
// station is gone already.
bool openUnitReportChannel();

// Writes one whole report line. The channel does not block the writing
// when the station stops reading: a droppable line (a page, a warning)
// that finds no room is dropped, as the next one says as much; any other
// waits for room. A station that is gone drops every line.
void writeUnitReport(const std::string& line, bool droppable);

}  // namespace tavrix
