#include "app/win32/window_layout.h"

#include <algorithm>

#include "app/run/status_lines.h"

namespace tavrix::win32 {
namespace {

// As the Qt window: the bar stands this far below line 2.
constexpr int progressGap = 10;
constexpr int progressHeight = 12;

using DpiForWindow = UINT(WINAPI*)(HWND);

}  // namespace

int scaledToDpi(int logical, unsigned dpi) {
    return MulDiv(logical, static_cast<int>(dpi), static_cast<int>(logicalDpi));
}

unsigned windowDpi(HWND window) {
    // Looked up, not imported: the program still starts on older Windows.
    static const auto dpiForWindow = reinterpret_cast<DpiForWindow>(reinterpret_cast<void*>(
        GetProcAddress(GetModuleHandleW(L"user32.dll"), "GetDpiForWindow")));
    if (window != nullptr && dpiForWindow != nullptr) {
        if (const UINT dpi = dpiForWindow(window)) return dpi;
    }
    HDC screen = GetDC(nullptr);
    const int dpi = screen ? GetDeviceCaps(screen, LOGPIXELSY) : 0;
    if (screen) ReleaseDC(nullptr, screen);
    return dpi > 0 ? static_cast<unsigned>(dpi) : logicalDpi;
}

POINT statusLineOrigin(int logicalY, unsigned dpi) {
    return {scaledToDpi(statusLineX, dpi), scaledToDpi(logicalY, dpi)};
}

Place progressBarPlace(unsigned dpi, int clientWidth, int lineHeight) {
    Place place;
    place.x = scaledToDpi(statusLineX, dpi);
    place.y = scaledToDpi(statusLine2Y, dpi) + lineHeight + scaledToDpi(progressGap, dpi);
    place.width = std::max(0, clientWidth - 2 * place.x);
    place.height = scaledToDpi(progressHeight, dpi);
    return place;
}

}  // namespace tavrix::win32
