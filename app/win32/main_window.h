#pragma once
// The program's only window: its process-wide values, its class and its
// window procedure.
#include <windows.h>

#include <memory>

#include "app/record/run_recorder.h"
#include "app/window/window_model.h"

namespace tavrix::win32 {

constexpr int titleBufferSize = 100;

// Set once during start-up, before the message loop; read by the window
// procedure and by every run.
struct ProgramValues {
    HINSTANCE instance = nullptr;
    HWND mainWindow = nullptr;
    wchar_t title[titleBufferSize] = {};
    wchar_t windowClass[titleBufferSize] = {};
};

ProgramValues& programValues();
// What the window draws and its commands consult; every run feeds it.
const std::shared_ptr<WindowModel>& windowModel();
// Where every run started here is put on record (%LOCALAPPDATA%).
RunRecorder& windowRecorder();

// Redraw on resizing, icons 107 and 108, arrow cursor, window colour,
// menu 109, the class name loaded from string 109.
ATOM registerMainWindowClass(HINSTANCE instance);

LRESULT CALLBACK mainWindowProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

}  // namespace tavrix::win32
