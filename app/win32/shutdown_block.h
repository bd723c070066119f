#pragma once
// While a run is active the window holds back logging off and shutting down:
// it refuses WM_QUERYENDSESSION and gives Windows its reason, which Windows
// shows beside the program when the user asks to end the session anyway.
#include <windows.h>

namespace tavrix::win32 {

// The two calls that show and take back the reason; tests replace them.
struct ShutdownBlockCalls {
    BOOL(WINAPI* create)(HWND window, LPCWSTR reason);
    BOOL(WINAPI* destroy)(HWND window);
};
ShutdownBlockCalls& shutdownBlockCalls();

// Shows the reason on window while runActive and takes it back once the
// run has ended; calling it again with the same state changes nothing.
void matchShutdownBlockReason(HWND window, bool runActive);

// What the window answers WM_QUERYENDSESSION: FALSE while a run is active.
LRESULT answerQueryEndSession(HWND window, bool runActive);

}  // namespace tavrix::win32
