#include "app/win32/main_window.h"

#include <string>

#include "app/win32/about_box.h"
#include "app/win32/progress_bar.h"
#include "app/win32/resource.h"
#include "app/win32/shutdown_block.h"
#include "app/win32/window_layout.h"
#include "app/win32/window_user_interface.h"
#include "backends/hostlink/hostlink_library.h"
#include "device/services.h"

namespace tavrix::win32 {
namespace {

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

}  // namespace

RunRecorder& windowRecorder() {
    // Never destroyed: its keeper's thread may outlive the message loop.
    static RunRecorder& recorder = *new RunRecorder;
    return recorder;
}

namespace {

void startUpdate() {
    if (forwardCommand(*windowModel(), WindowCommand::UpdateFirmware) != WindowAction::StartRun)
        return;
    if (!deviceLibraryReady()) return;
    // Both under the run's lock: nothing here waits on the file.
    RunNotices record;
    record.started = [] { recordRunStarts(windowRecorder(), "", ""); };
    record.ended = [] {
        recordRunEnds(windowRecorder(), UpdateEnd{endingRunOutcome(), endingRunReport(), false, 0},
                      "", "", -1);
    };
    startWindowRun(windowModel(), std::move(record));
}

void showAbout(HWND window) {
    if (forwardCommand(*windowModel(), WindowCommand::About) != WindowAction::ShowAbout) return;
    DialogBoxParamW(programValues().instance, MAKEINTRESOURCEW(IDD_ABOUT_BOX), window,
                    aboutBoxProcedure, 0);
}

// During a run the user confirms first (default No): the run ends with
// the process.
void closeMainWindow(HWND window) {
    if (forwardCommand(*windowModel(), WindowCommand::Exit) == WindowAction::AskExitQuestion &&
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

const std::shared_ptr<WindowModel>& windowModel() {
    static const std::shared_ptr<WindowModel> model = std::make_shared<WindowModel>();
    return model;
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
                    showAbout(window);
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
        case WM_CREATE:
            // Told of every change, mostly from a run's thread: posted, so
            // the repaint happens on this window's thread.
            setChangedNotice(*windowModel(),
                             [window] { PostMessageW(window, modelChangedMessage, 0, 0); });
            createProgressBar(window, reinterpret_cast<CREATESTRUCTW*>(lParam)->hInstance);
            return 0;
        case WM_SIZE:
            placeProgressBar(window);
            return 0;
        case WM_DPICHANGED: {
            // Moved to a monitor of another DPI: the size Windows suggests
            // keeps the window's logical size; the lines and the bar follow.
            const RECT* suggested = reinterpret_cast<const RECT*>(lParam);
            SetWindowPos(window, nullptr, suggested->left, suggested->top,
                         suggested->right - suggested->left, suggested->bottom - suggested->top,
                         SWP_NOZORDER | SWP_NOACTIVATE);
            placeProgressBar(window);
            InvalidateRect(window, nullptr, TRUE);
            return 0;
        }
        case WM_INITMENUPOPUP:
            // Greyed while a run is active, so that no second run is asked for.
            EnableMenuItem(reinterpret_cast<HMENU>(wParam), IDM_UPDATE_FIRMWARE,
                           MF_BYCOMMAND |
                               (currentView(*windowModel()).runActive ? MF_GRAYED : MF_ENABLED));
            return 0;
        case modelChangedMessage: {
            const WindowView view = currentView(*windowModel());
            matchShutdownBlockReason(window, view.runActive);
            showProgress(window, view);
            InvalidateRect(window, nullptr, TRUE);
            return 0;
        }
        case WM_QUERYENDSESSION:
            // Ending the session now would end the run with it.
            return answerQueryEndSession(window, currentView(*windowModel()).runActive);
        case WM_PAINT: {
            PAINTSTRUCT paint;
            HDC context = BeginPaint(window, &paint);
            drawStatusLines(context, currentView(*windowModel()), windowDpi(window));
            EndPaint(window, &paint);
            return 0;
        }
        case WM_CLOSE:
            closeMainWindow(window);
            return 0;
        case WM_DESTROY:
            setChangedNotice(*windowModel(), {});
            matchShutdownBlockReason(window, false);
            PostQuitMessage(0);
            return 0;
        default:
            return DefWindowProcW(window, message, wParam, lParam);
    }
}

}  // namespace tavrix::win32
