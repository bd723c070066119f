#pragma once
// The two lines a run paints into the window: line 1 at (10, 10), line 2 at
// (10, 40). Each text is drawn with exactly its character count, trailing
// spaces included, so a shorter line covers a longer one painted before.
namespace tavrix {

struct StatusLine {
    int y;
    const wchar_t* text;
    int count;
};

constexpr int statusLineX = 10;
constexpr int statusLine1Y = 10;
constexpr int statusLine2Y = 40;

constexpr StatusLine updatingLine{statusLine1Y, L"Updating Firmware                ", 33};
constexpr StatusLine doNotTurnOffLine{statusLine2Y, L"Do NOT turn power OFF            ", 33};
constexpr StatusLine updateOkLine{statusLine1Y, L"Firmware update ok           ", 29};
constexpr StatusLine notUpdatedLine{statusLine1Y, L"Firmware  not updated            ", 33};
constexpr StatusLine powerCycleLine{statusLine2Y, L"Power cycle your unit                       ", 44};

}  // namespace tavrix
