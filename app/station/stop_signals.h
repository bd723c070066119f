#pragma once
// The stop signals of a station (SIGINT, SIGTERM, SIGHUP), taken through a
// pipe so that the main loop can wait for them beside its units' output.
// A signal the caller set aside (nohup) stays ignored.
namespace tavrix {

// False when the pipe cannot be made; the signals keep their default then.
bool catchStationStopSignals();
// The read end, for poll.
int stationStopSignalFd();
// The next signal taken, or 0 when none is waiting.
int nextStationStopSignal();

}  // namespace tavrix
