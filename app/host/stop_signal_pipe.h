#pragma once
// The one way this program takes its stop signals (SIGINT, SIGTERM, SIGHUP;
// on Windows the console's control events): a handler that only writes the
// signal's number into a pipe, read where the host waits: the station's
// poll, the stop guard's thread, the window's event loop. A signal the
// caller set aside (nohup, a script's background job) stays ignored:
// taken, a SIGHUP under nohup would stop the run.
namespace tavrix {

// Makes the pipe, once, above the standard descriptors, and installs the
// handler. False when the pipe cannot be made; the signals keep their
// default then.
bool catchStopSignals();
// The read end, which never blocks, for poll.
int stopSignalFd();
// The next signal taken, or 0 when none is waiting.
int nextStopSignal();

}  // namespace tavrix
