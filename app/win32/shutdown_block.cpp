#include "app/win32/shutdown_block.h"

#include "app/run/shutdown_reason.h"

namespace tavrix::win32 {
namespace {

// The window that shows the reason now, if any; only the window's thread
// touches it.
HWND blockingWindow = nullptr;

}  // namespace

ShutdownBlockCalls& shutdownBlockCalls() {
    static ShutdownBlockCalls calls{ShutdownBlockReasonCreate, ShutdownBlockReasonDestroy};
    return calls;
}

void matchShutdownBlockReason(HWND window, bool runActive) {
    if (runActive && blockingWindow != window) {
        // A reason Windows does not take still leaves the refusal in place.
        shutdownBlockCalls().create(window, shutdownBlockReason);
        blockingWindow = window;
    } else if (!runActive && blockingWindow == window) {
        shutdownBlockCalls().destroy(window);
        blockingWindow = nullptr;
    }
}

LRESULT answerQueryEndSession(HWND window, bool runActive) {
    matchShutdownBlockReason(window, runActive);
    return runActive ? FALSE : TRUE;
}

}  // namespace tavrix::win32
