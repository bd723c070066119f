// The main window with its real resources, driven by messages: "U&pdate
// Firmware" binds hostlink.dll (the simulated device, beside this test) by
// ordinal and starts a run; the item is greyed while the run is active; the
// run's status lines end up in the window model, which its repaints draw.
// While a run is active the window refuses to let the session end and gives
// Windows its reason. The run's progress shows in a common-controls bar
// below the lines, placed in logical units.
#include <gtest/gtest.h>

#include <windows.h>
// After windows.h, which it needs.
#include <commctrl.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "app/run/status_lines.h"
#include "app/run/update_run.h"
#include "app/win32/about_box.h"
#include "app/win32/main_window.h"
#include "app/win32/progress_bar.h"
#include "app/win32/resource.h"
#include "app/win32/shutdown_block.h"
#include "app/win32/window_layout.h"
#include "app/win32/window_user_interface.h"
#include "device/services.h"

namespace tavrix::win32 {
namespace {

// What the window told Windows about holding back the end of the session.
std::vector<std::wstring> blockReasonCalls;

BOOL WINAPI recordCreate(HWND, LPCWSTR reason) {
    blockReasonCalls.push_back(std::wstring(L"create: ") + reason);
    return TRUE;
}

BOOL WINAPI recordDestroy(HWND) {
    blockReasonCalls.push_back(L"destroy");
    return TRUE;
}

// Handles what the run posted to the window meanwhile.
void pumpMessages() {
    MSG message;
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&message);
}

class MainWindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        _putenv_s("TAVRIX_SIM_SCENARIO", "app-older");
        resetServices();
        ProgramValues& values = programValues();
        values.instance = GetModuleHandleW(nullptr);
        LoadStringW(values.instance, IDS_APP_TITLE, values.title, titleBufferSize);
        LoadStringW(values.instance, IDS_WINDOW_CLASS, values.windowClass, titleBufferSize);
        registerMainWindowClass(values.instance);
        window = CreateWindowExW(0, values.windowClass, values.title, WS_OVERLAPPEDWINDOW,
                                 CW_USEDEFAULT, 0, 250, 200, nullptr, nullptr, values.instance,
                                 nullptr);
        if (window == nullptr) GTEST_SKIP() << "no window can be created (no display?)";
        values.mainWindow = window;
        services().userInterface = windowUserInterface(windowModel());
        // A box would wait for a user; the test records what it would have said.
        services().userInterface.showWarning = [this](const char* text) { boxes.push_back(text); };
        services().userInterface.askQuestion = [this](const char* text, const char*) {
            boxes.push_back(text);
            return Answer::No;
        };
    }

    void TearDown() override {
        waitUntilNoRunActive();
        if (window) DestroyWindow(window);
    }

    bool updateItemGreyed() {
        HMENU popup = GetSubMenu(GetMenu(window), 0);
        SendMessageW(window, WM_INITMENUPOPUP, reinterpret_cast<WPARAM>(popup), 0);
        return (GetMenuState(popup, IDM_UPDATE_FIRMWARE, MF_BYCOMMAND) & MF_GRAYED) != 0;
    }

    HWND window = nullptr;
    std::vector<std::string> boxes;
};

TEST_F(MainWindowTest, TheMenuIsTheProgramsOwn) {
    HMENU menu = GetMenu(window);
    ASSERT_NE(menu, nullptr);
    wchar_t text[64] = {};
    GetMenuStringW(menu, IDM_UPDATE_FIRMWARE, text, 64, MF_BYCOMMAND);
    EXPECT_STREQ(text, L"U&pdate Firmware");
    GetMenuStringW(menu, IDM_EXIT, text, 64, MF_BYCOMMAND);
    EXPECT_STREQ(text, L"E&xit");
    GetMenuStringW(menu, IDM_ABOUT, text, 64, MF_BYCOMMAND);
    EXPECT_STREQ(text, L"&About ...");
    EXPECT_STREQ(programValues().title, L"Tavrix Update");
}

// The built-in image of every build's tests is 1.2 for device code 0x84.
TEST_F(MainWindowTest, TheAboutBoxNamesBothVersions) {
    HWND about = CreateDialogParamW(programValues().instance, MAKEINTRESOURCEW(IDD_ABOUT_BOX),
                                    window, aboutBoxProcedure, 0);
    ASSERT_NE(about, nullptr);
    wchar_t text[128] = {};
    GetDlgItemTextW(about, IDC_ABOUT_PROGRAM_VERSION, text, 128);
    EXPECT_STREQ(text, L"Version " TAVRIX_WIDE_VERSION);
    GetDlgItemTextW(about, IDC_ABOUT_IMAGE_VERSION, text, 128);
    EXPECT_STREQ(text, L"Built-in image: version 1.2, device code 0x84");
    DestroyWindow(about);
}

TEST_F(MainWindowTest, UpdateRunsThroughHostlinkAndIsGreyedMeanwhile) {
    EXPECT_FALSE(updateItemGreyed());
    SendMessageW(window, WM_COMMAND, IDM_UPDATE_FIRMWARE, 0);
    // The run sleeps 2000 ms between its discoveries, so it is still active.
    ASSERT_TRUE(isRunActive()) << (boxes.empty() ? "" : boxes.front());
    EXPECT_TRUE(updateItemGreyed());
    // A second command while the run is active starts nothing.
    SendMessageW(window, WM_COMMAND, IDM_UPDATE_FIRMWARE, 0);

    waitUntilNoRunActive();
    EXPECT_EQ(lastRunOutcome(), RunOutcome::Updated);
    EXPECT_TRUE(boxes.empty()) << boxes.front();
    EXPECT_FALSE(updateItemGreyed());
    const WindowView view = currentView(*windowModel());
    EXPECT_FALSE(view.runActive);
    EXPECT_EQ(view.line1, updateOkLine.text);
    EXPECT_EQ(view.line2, powerCycleLine.text);
}

TEST_F(MainWindowTest, TheSessionCannotEndWhileARunIsActive) {
    const ShutdownBlockCalls system = shutdownBlockCalls();
    shutdownBlockCalls() = {recordCreate, recordDestroy};
    blockReasonCalls.clear();
    const auto queryEndSession = [this] {
        return SendMessageW(window, WM_QUERYENDSESSION, 0, ENDSESSION_LOGOFF);
    };

    EXPECT_EQ(queryEndSession(), TRUE);
    SendMessageW(window, WM_COMMAND, IDM_UPDATE_FIRMWARE, 0);
    // The run sleeps 2000 ms between its discoveries, so it is still active.
    ASSERT_TRUE(isRunActive());
    EXPECT_EQ(queryEndSession(), FALSE);
    pumpMessages();
    EXPECT_EQ(queryEndSession(), FALSE);

    waitUntilNoRunActive();
    pumpMessages();
    shutdownBlockCalls() = system;
    // Refused, the session leaves the run alone to the end.
    EXPECT_EQ(lastRunOutcome(), RunOutcome::Updated);
    EXPECT_EQ(queryEndSession(), TRUE);
    EXPECT_EQ(blockReasonCalls,
              (std::vector<std::wstring>{L"create: A firmware update is being written.",
                                         L"destroy"}));
}

TEST_F(MainWindowTest, TheProgressBarShowsTheModelsProgressBelowTheLines) {
    HWND bar = GetDlgItem(window, progressBarId);
    ASSERT_NE(bar, nullptr);
    wchar_t className[64] = {};
    GetClassNameW(bar, className, 64);
    EXPECT_STREQ(className, PROGRESS_CLASSW);
    ShowWindow(window, SW_SHOWNA);
    EXPECT_FALSE(IsWindowVisible(bar));

    // As a run reports page 30 of 67.
    WindowModel& model = *windowModel();
    noteRunStarted(model);
    noteProgress(model, 30, 67);
    pumpMessages();
    EXPECT_TRUE(IsWindowVisible(bar));
    EXPECT_EQ(SendMessageW(bar, PBM_GETPOS, 0, 0), 30);
    EXPECT_EQ(SendMessageW(bar, PBM_GETRANGE, FALSE, 0), 67);
    RECT place{};
    GetWindowRect(bar, &place);
    MapWindowPoints(nullptr, window, reinterpret_cast<POINT*>(&place), 2);
    EXPECT_EQ(place.left, statusLineX);
    EXPECT_GT(place.top, statusLine2Y + 8) << "the bar covers line 2";

    // An ended run drops its progress, and the bar goes with it.
    noteRunEnded(model);
    pumpMessages();
    EXPECT_FALSE(IsWindowVisible(bar));
}

// At 96 DPI the places are the logical ones; at 150 % they grow with the
// text, so the lines keep their places relative to the window.
TEST(WindowLayoutTest, PlacesAreLogicalUnitsScaledToTheDpi) {
    struct Case {
        unsigned dpi;
        int lineHeight;
        POINT line1, line2;
        Place bar;
    };
    const Case cases[] = {
        {96, 16, {10, 10}, {10, 40}, {10, 66, 214, 12}},
        {144, 24, {15, 15}, {15, 60}, {15, 99, 204, 18}},
        {192, 32, {20, 20}, {20, 80}, {20, 132, 194, 24}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.dpi);
        const POINT line1 = statusLineOrigin(statusLine1Y, c.dpi);
        const POINT line2 = statusLineOrigin(statusLine2Y, c.dpi);
        EXPECT_EQ(line1.x, c.line1.x);
        EXPECT_EQ(line1.y, c.line1.y);
        EXPECT_EQ(line2.x, c.line2.x);
        EXPECT_EQ(line2.y, c.line2.y);
        const Place bar = progressBarPlace(c.dpi, 234, c.lineHeight);
        EXPECT_EQ(bar.x, c.bar.x);
        EXPECT_EQ(bar.y, c.bar.y);
        EXPECT_EQ(bar.width, c.bar.width);
        EXPECT_EQ(bar.height, c.bar.height);
    }
    // A window narrower than the margins gets no negative width.
    EXPECT_EQ(progressBarPlace(96, 12, 16).width, 0);
}

}  // namespace
}  // namespace tavrix::win32
