#include "app/win32/window_user_interface.h"

#include "app/status_lines.h"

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

Answer askQuestionBox(const char* text, const char* caption) {
    switch (MessageBoxW(nullptr, widen(text).c_str(), widen(caption).c_str(), MB_YESNO)) {
        case IDYES: return Answer::Yes;
        case IDNO: return Answer::No;
        default: return Answer::NotShown;
    }
}

void paintStatusLineInto(HWND window, StatusLineMemory& memory, int y, const wchar_t* text,
                         int count) {
    rememberLine(memory, y, text, count);
    // Each line gets its own device context, released right after drawing.
    if (HDC context = GetDC(window)) {
        TextOutW(context, statusLineX, y, text, count);
        ReleaseDC(window, context);
    }
    PostMessageW(window, statusLinesChangedMessage, 0, 0);
}

void drawRememberedLines(HDC context, StatusLineMemory& memory) {
    for (const RememberedLine& line : rememberedLines(memory)) {
        TextOutW(context, statusLineX, line.y, line.text.c_str(), static_cast<int>(line.text.size()));
    }
}

UserInterface windowUserInterface(HWND window, StatusLineMemory& memory) {
    UserInterface ui;
    ui.showWarning = showWarningBox;
    ui.askQuestion = askQuestionBox;
    ui.paintStatusLine = [window, &memory](int y, const wchar_t* text, int count) {
        paintStatusLineInto(window, memory, y, text, count);
    };
    return ui;
}

}  // namespace tavrix::win32
