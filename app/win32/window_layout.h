#pragma once
// Where the window's pieces stand. The window is per-monitor DPI aware, so
// it gets physical pixels: its places are kept in logical units (pixels at
// 96 DPI, where the status lines stand at (10, 10) and (10, 40)) and scaled
// to the DPI of the monitor the window is on.
#include <windows.h>

namespace tavrix::win32 {

constexpr unsigned logicalDpi = 96;

int scaledToDpi(int logical, unsigned dpi);
// The window's DPI (GetDpiForWindow, Windows 10 1607 on); before that, or
// without a window, the system's, which the program is aware of.
unsigned windowDpi(HWND window);

struct Place {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
};

// A status line's origin, its logical y one of statusLine1Y, statusLine2Y.
POINT statusLineOrigin(int logicalY, unsigned dpi);
// The progress bar: below line 2 (whose text is lineHeight pixels high),
// as wide as the client area leaves beside the lines' margin on each side.
Place progressBarPlace(unsigned dpi, int clientWidth, int lineHeight);

}  // namespace tavrix::win32
