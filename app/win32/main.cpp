// TavrixUpdate.exe: sets up the window and runs its message loop. Runs start
// from the window's menu; everything else happens in them.
#include <windows.h>

#include "app/run/update_run.h"
#include "app/win32/main_window.h"
#include "app/win32/resource.h"
#include "app/win32/window_layout.h"
#include "app/win32/window_user_interface.h"
#include "device/services.h"

#include <string>

using namespace tavrix;
using namespace tavrix::win32;

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, PWSTR, int showCommand) {
    // Every DLL loaded from here on, hostlink.dll and whatever it loads in
    // turn, comes from the program's folder or the system folders, never
    // from the current folder or PATH, where anyone could have put one.
    SetDefaultDllDirectories(LOAD_LIBRARY_SEARCH_DEFAULT_DIRS);

    ProgramValues& values = programValues();
    resetServices();

    LoadStringW(instance, IDS_APP_TITLE, values.title, titleBufferSize);
    LoadStringW(instance, IDS_WINDOW_CLASS, values.windowClass, titleBufferSize);
    registerMainWindowClass(instance);
    values.instance = instance;

    // 250 by 200 logical units at the system's DPI; a monitor of another
    // DPI rescales it (WM_DPICHANGED).
    const unsigned dpi = windowDpi(nullptr);
    values.mainWindow = CreateWindowExW(0, values.windowClass, values.title, WS_OVERLAPPEDWINDOW,
                                        CW_USEDEFAULT, 0, scaledToDpi(250, dpi),
                                        scaledToDpi(200, dpi), nullptr, nullptr, instance,
                                        nullptr);
    if (values.mainWindow == nullptr) return 0;
    // Runs report into the model that this window draws.
    services().userInterface = windowUserInterface(windowModel());
    // Every run on record, as the console's; the window itself says nothing
    // of it, as it says nothing but its two lines.
    std::string notice;
    openRunRecorder(windowRecorder(), RecordChoice{}, "window", notice);
    keepRunRecordWhileWriting(windowRecorder(), services().userInterface);

    ShowWindow(values.mainWindow, showCommand);
    UpdateWindow(values.mainWindow);
    HACCEL accelerators = LoadAcceleratorsW(instance, MAKEINTRESOURCEW(IDR_ACCELERATORS));

    MSG message;
    while (GetMessageW(&message, nullptr, 0, 0) > 0) {
        if (!TranslateAcceleratorW(values.mainWindow, accelerators, &message)) {
            TranslateMessage(&message);
            DispatchMessageW(&message);
        }
    }
    const int exitCode = static_cast<int>(message.wParam);
    // The last run's row gets its chance to be written before the end.
    if (!isRunActive() && windowRecorder().keeper)
        stopRecordKeeper(*windowRecorder().keeper, recordDeadlineMs);
    // A run confirmed away by the user ends here with the process, before
    // anything it uses is torn down.
    if (isRunActive()) ExitProcess(static_cast<UINT>(exitCode));
    return exitCode;
}
