#pragma once
// SIGINT, SIGTERM and SIGHUP (Ctrl-C in the terminal the window was started
// from, kill, the terminal closing) ask the window to close, as E&xit does:
// during a run the user is asked first, so a run is never cut short unasked.
class QWidget;

namespace tavrix::qt {

// On the GUI thread, once the application exists; the window must outlive
// the event loop. False when the signals keep their default effect.
bool closeOnStopSignals(QWidget& window);

}  // namespace tavrix::qt
