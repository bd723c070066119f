/*
 * Creates the window's progress bar, keeps it below the status lines and shows how far a run has
 * got. The bar is found by its control id each time instead of through a stored handle, so placing
 * or showing does nothing while there is no bar.
 */
#include "app/win32/progress_bar.h"

#include <commctrl.h>

#include "app/win32/window_layout.h"

namespace tavrix::win32 {
namespace {

HWND progressBar(HWND window) {
    return GetDlgItem(window, progressBarId);
}

// The height of the status lines' text: the bar stands below line 2.
int lineHeight(HWND window) {
    HDC context = GetDC(window);
    TEXTMETRICW metrics{};
    const bool measured = context != nullptr && GetTextMetricsW(context, &metrics);
    // Released whether or not the measuring worked, as each GetDC needs its ReleaseDC.
    if (context) ReleaseDC(window, context);
    return measured ? static_cast<int>(metrics.tmHeight) : scaledToDpi(16, windowDpi(window));
}

}  // namespace

HWND createProgressBar(HWND window, HINSTANCE instance) {
    // Registers the progress bar's window class, which CreateWindowExW needs below.
    INITCOMMONCONTROLSEX controls{sizeof(controls), ICC_PROGRESS_CLASS};
    InitCommonControlsEx(&controls);
    // Created without WS_VISIBLE and with no size: placeProgressBar sizes it, and it stays hidden
    // until showProgress gets a total.
    HWND bar = CreateWindowExW(0, PROGRESS_CLASSW, nullptr, WS_CHILD, 0, 0, 0, 0, window,
                               reinterpret_cast<HMENU>(static_cast<INT_PTR>(progressBarId)),
                               instance, nullptr);
    placeProgressBar(window);
    return bar;
}

void placeProgressBar(HWND window) {
    HWND bar = progressBar(window);
    if (bar == nullptr) return;
    RECT client{};
    GetClientRect(window, &client);
    const Place place =
        progressBarPlace(windowDpi(window), client.right - client.left, lineHeight(window));
    SetWindowPos(bar, nullptr, place.x, place.y, place.width, place.height,
                 SWP_NOZORDER | SWP_NOACTIVATE);
}

void showProgress(HWND window, const WindowView& view) {
    HWND bar = progressBar(window);
    if (bar == nullptr) return;
    if (view.progressTotal == 0) {
        ShowWindow(bar, SW_HIDE);
        return;
    }
    // The range goes first because the control clamps a position to its current range: 30 of 67
    // sent while the range still ended at 20 would stop at 20.
    SendMessageW(bar, PBM_SETRANGE32, 0, static_cast<LPARAM>(view.progressTotal));
    SendMessageW(bar, PBM_SETPOS, static_cast<WPARAM>(view.progressDone), 0);
    // Shows the bar without activating it.
    ShowWindow(bar, SW_SHOWNA);
}

}  // namespace tavrix::win32
