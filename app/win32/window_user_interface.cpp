#include "app/win32/window_user_interface.h"

#include "app/run/status_lines.h"
#include "app/win32/window_layout.h"

namespace tavrix::win32 {

std::wstring widen(const char* text) {
    if (text == nullptr || *text == '\0') return {};
    int size = MultiByteToWideChar(CP_UTF8, 0, text, -1, nullptr, 0);
    if (size <= 0) {
        // Not UTF-8: take the bytes one by one.
        std::wstring bytes;
        for (const char* c = text; *c; ++c) bytes += static_cast<wchar_t>(static_cast<unsigned char>(*c));
        return bytes;
    }
    std::wstring result(static_cast<std::size_t>(size), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, text, -1, result.data(), size);
    result.resize(static_cast<std::size_t>(size - 1));  // without the terminating zero
    return result;
}

void showWarningBox(const char* text) {
    MessageBoxW(nullptr, widen(text).c_str(), L" ", MB_ICONWARNING | MB_OK);
}

// No is the default button: Enter alone never writes an older image.
Answer askQuestionBox(const char* text, const char* caption) {
    switch (MessageBoxW(nullptr, widen(text).c_str(), widen(caption).c_str(),
                        MB_YESNO | MB_DEFBUTTON2)) {
        case IDYES: return Answer::Yes;
        case IDNO: return Answer::No;
        default: return Answer::NotShown;
    }
}

namespace {

void drawStatusLine(HDC context, int logicalY, unsigned dpi, const std::wstring& line) {
    const POINT origin = statusLineOrigin(logicalY, dpi);
    TextOutW(context, origin.x, origin.y, line.c_str(), static_cast<int>(line.size()));
}

}  // namespace

void drawStatusLines(HDC context, const WindowView& view, unsigned dpi) {
    drawStatusLine(context, statusLine1Y, dpi, view.line1);
    drawStatusLine(context, statusLine2Y, dpi, view.line2);
}

UserInterface windowUserInterface(const std::shared_ptr<WindowModel>& model) {
    UserInterface ui;
    ui.showWarning = showWarningBox;
    ui.askQuestion = askQuestionBox;
    feedModelFromRun(ui, model);
    return ui;
}

}  // namespace tavrix::win32
