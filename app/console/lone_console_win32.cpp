#include <windows.h>

#include <cctype>
#include <cstdio>
#include <string>

#include "app/console/lone_console.h"
#include "app/host/value_text.h"
#include "image/image_acceptance.h"
#include "image/image_choice.h"

namespace tavrix {
namespace {

// Asked once: a station's units and the console itself never change it.
bool aloneOnConsole() {
    static const bool alone = [] {
        DWORD processes[2];
        return GetConsoleProcessList(processes, 2) == 1;
    }();
    return alone;
}

std::string imageDescription() {
    ImageSummary image;
    std::string reason;
    const std::string which =
        builtInImageInUse() ? "the image built into this program" : "the image file";
    if (!chosenImageSummary(image, reason)) return which;
    return which + " (version " +
           versionText(image.identity.versionMajor, image.identity.versionMinor) +
           ", device code " + hexByte(image.identity.deviceCode) + ")";
}

void say(const std::string& text) {
    std::fputs(text.c_str(), stderr);
    std::fflush(stderr);
}

// y or yes in any case agrees; anything else, an empty line or the end of
// input is No, as with the update's own questions. Read from elsewhere than
// the console, whose Enter ends the line, the answer ends the line itself.
bool readYes() {
    char line[64];
    const bool read = std::fgets(line, sizeof line, stdin) != nullptr;
    DWORD mode = 0;
    if (!GetConsoleMode(GetStdHandle(STD_INPUT_HANDLE), &mode)) say("\n");
    if (!read) return false;
    std::string answer(line);
    while (!answer.empty() && std::isspace(static_cast<unsigned char>(answer.back())))
        answer.pop_back();
    for (char& c : answer) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return answer == "y" || answer == "yes";
}

}  // namespace

bool confirmUpdateOnLoneConsole(bool answerYes) {
    if (!aloneOnConsole()) return true;
    say("This writes " + imageDescription() +
        " to the attached Tavrix device, replacing its firmware. Keep the device "
        "plugged in and powered until the update has ended.\n");
    if (answerYes) return true;
    say("??? Update the device's firmware now? [y/N] ");
    if (readYes()) return true;
    say("not updated, nothing written: the update was not confirmed\n");
    return false;
}

int holdOutcomeOnLoneConsole(int status) {
    if (!aloneOnConsole()) return status;
    say("Press any key to close this window.\n");
    HANDLE input =
        CreateFileW(L"CONIN$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                    nullptr, OPEN_EXISTING, 0, nullptr);
    if (input == INVALID_HANDLE_VALUE) return status;
    // Keys pressed during the update do not close the window unread.
    FlushConsoleInputBuffer(input);
    INPUT_RECORD record;
    DWORD read = 0;
    while (ReadConsoleInputW(input, &record, 1, &read) && read == 1)
        if (record.EventType == KEY_EVENT && record.Event.KeyEvent.bKeyDown) break;
    CloseHandle(input);
    return status;
}

}  // namespace tavrix
