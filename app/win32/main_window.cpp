#include "app/win32/main_window.h"

#include <string>

#include "app/update_run.h"
#include "app/win32/about_box.h"
#include "app/win32/resource.h"
#include "app/win32/window_user_interface.h"
#include "backends/hostlink/hostlink_library.h"
#include "device/services.h"

namespace tavrix::win32 {
namespace {

const wchar_t exitDuringRunQuestion[] =
    L"A firmware update is running. Ending the program now can leave the unit "
    L"without working firmware.\n\nExit anyway?";

// Binds hostlink.dll on the first update command (and again after a failure,
// so that a library put in place meanwhile is found). A missing library or
// ordinal is shown and no run starts; the window itself works without it.
bool deviceLibraryReady() {
    static bool bound = false;
    if (bound) return true;
    DeviceLibrary library{};
    std::string error;
    if (!loadHostlinkLibrary(library, error)) {
        showWarningBox(error.c_str());
        return false;
    }
    services().library = library;
    bound = true;
    return true;
}

void startUpdate() {
    // A second start while a run is active is refused: the menu item is
    // greyed then, and the run itself allows only one at a time.
    if (isRunActive() || !deviceLibraryReady()) return;
    startUpdateRun();
}

// Ending the process ends a run with it, perhaps half way through the
// flash; the user confirms that first (default No).
void closeMainWindow(HWND window) {
    if (isRunActive() &&
        MessageBoxW(window, exitDuringRunQuestion, programValues().title,
                    MB_YESNO | MB_ICONWARNING | MB_DEFBUTTON2) != IDYES) {
        return;
    }
    DestroyWindow(window);
}

}  // namespace

ProgramValues& programValues() {
    static ProgramValues values;
    return values;
}

StatusLineMemory& statusLineMemory() {
    static StatusLineMemory memory;
    return memory;
}

ATOM registerMainWindowClass(HINSTANCE instance) {
    WNDCLASSEXW windowClass{};
    windowClass.cbSize = sizeof(windowClass);
    windowClass.style = CS_HREDRAW | CS_VREDRAW;
    windowClass.lpfnWndProc = mainWindowProcedure;
    windowClass.hInstance = instance;
    windowClass.hIcon = LoadIconW(instance, MAKEINTRESOURCEW(IDI_LARGE_ICON));
    windowClass.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    windowClass.hbrBackground = reinterpret_cast<HBRUSH>(static_cast<INT_PTR>(COLOR_WINDOW + 1));
    windowClass.lpszMenuName = MAKEINTRESOURCEW(IDR_MAIN_MENU);
    windowClass.lpszClassName = programValues().windowClass;
    windowClass.hIconSm = LoadIconW(instance, MAKEINTRESOURCEW(IDI_SMALL_ICON));
    return RegisterClassExW(&windowClass);
}

LRESULT CALLBACK mainWindowProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
        case WM_COMMAND:
            switch (LOWORD(wParam)) {
                case IDM_ABOUT:
                    DialogBoxParamW(programValues().instance, MAKEINTRESOURCEW(IDD_ABOUT_BOX),
                                    window, aboutBoxProcedure, 0);
                    return 0;
                case IDM_EXIT:
                    closeMainWindow(window);
                    return 0;
                case IDM_UPDATE_FIRMWARE:
                    startUpdate();
                    return 0;
                default:
                    return DefWindowProcW(window, message, wParam, lParam);
            }
        case WM_INITMENUPOPUP:
            // Greyed while a run is active, so that no second run is asked for.
            EnableMenuItem(reinterpret_cast<HMENU>(wParam), IDM_UPDATE_FIRMWARE,
                           MF_BYCOMMAND | (isRunActive() ? MF_GRAYED : MF_ENABLED));
            return 0;
        case statusLinesChangedMessage:
            InvalidateRect(window, nullptr, TRUE);
            return 0;
        case WM_PAINT: {
            PAINTSTRUCT paint;
            HDC context = BeginPaint(window, &paint);
            drawRememberedLines(context, statusLineMemory());
            EndPaint(window, &paint);
            return 0;
        }
        case WM_CLOSE:
            closeMainWindow(window);
            return 0;
        case WM_DESTROY:
            PostQuitMessage(0);
            return 0;
        default:
            return DefWindowProcW(window, message, wParam, lParam);
    }
}

}  // namespace tavrix::win32
