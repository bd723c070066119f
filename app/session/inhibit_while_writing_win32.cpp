// Windows: a console program hears of logging off and shutting down only
// through a window, so the console keeps a hidden one on a thread of its
// own. While the flash is being written it refuses WM_QUERYENDSESSION and
// gives Windows the same reason as the window does.
#include <windows.h>

#include <atomic>
#include <cstdlib>
#include <memory>
#include <utility>

#include "app/session/session_window_win32.h"
#include "app/session/shutdown_inhibitor.h"
#include "app/win32/shutdown_block.h"

namespace tavrix {
namespace {

constexpr UINT writingChanged = WM_APP + 1;

std::atomic<bool> writingNow{false};
HWND hiddenWindow = nullptr;  // set once, before anyone posts to it

LRESULT CALLBACK hiddenWindowProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
        case writingChanged:
            win32::matchShutdownBlockReason(window, writingNow.load());
            return 0;
        case WM_QUERYENDSESSION:
            return win32::answerQueryEndSession(window, writingNow.load());
        case WM_DESTROY:
            PostQuitMessage(0);
            return 0;
        default:
            return DefWindowProcW(window, message, wParam, lParam);
    }
}

DWORD WINAPI runHiddenWindow(void* readyEvent) {
    HANDLE ready = readyEvent;
    WNDCLASSW windowClass{};
    windowClass.lpfnWndProc = hiddenWindowProcedure;
    windowClass.hInstance = GetModuleHandleW(nullptr);
    windowClass.lpszClassName = consoleSessionWindowClass;
    RegisterClassW(&windowClass);
    // Top-level, never shown: a message-only window hears no end of session.
    hiddenWindow = CreateWindowExW(0, consoleSessionWindowClass, L"Tavrix Update", WS_OVERLAPPED,
                                   0, 0, 0, 0, nullptr, nullptr, windowClass.hInstance, nullptr);
    SetEvent(ready);
    if (hiddenWindow == nullptr) return 0;
    MSG message;
    while (GetMessageW(&message, nullptr, 0, 0) > 0) DispatchMessageW(&message);
    return 0;
}

HANDLE hiddenWindowThread = nullptr;

// At the program's end the window goes first, while everything it uses is
// still there; a window thread left running could be cut off in the middle
// of a call.
void closeHiddenWindow() {
    PostMessageW(hiddenWindow, WM_CLOSE, 0, 0);
    WaitForSingleObject(hiddenWindowThread, 2000);
}

bool startHiddenWindow() {
    static const bool started = [] {
        HANDLE ready = CreateEventW(nullptr, TRUE, FALSE, nullptr);
        if (ready == nullptr) return false;
        hiddenWindowThread = CreateThread(nullptr, 0, runHiddenWindow, ready, 0, nullptr);
        if (hiddenWindowThread == nullptr) {
            CloseHandle(ready);
            return false;
        }
        WaitForSingleObject(ready, INFINITE);
        CloseHandle(ready);
        if (hiddenWindow == nullptr) return false;
        std::atexit(closeHiddenWindow);
        return true;
    }();
    return started;
}

}  // namespace

void inhibitShutdownWhileWriting(UserInterface& ui,
                                 std::function<void(const std::string& why)> noteUnavailable) {
    if (!startHiddenWindow()) {
        if (noteUnavailable)
            noteUnavailable(
                "logging off and shutdown are not held off while writing (no window for the "
                "session's end); the update goes on");
        return;
    }
    ui.showWriting = [earlier = std::move(ui.showWriting)](bool writing) {
        if (earlier) earlier(writing);
        writingNow.store(writing);
        PostMessageW(hiddenWindow, writingChanged, 0, 0);
    };
}

// One run or many: the hidden window starts before the run touches the
// device, and the writing itself never waits on it.
void inhibitShutdownForThisRun(UserInterface& ui,
                               std::function<void(const std::string& why)> noteUnavailable) {
    inhibitShutdownWhileWriting(ui, std::move(noteUnavailable));
}

}  // namespace tavrix
