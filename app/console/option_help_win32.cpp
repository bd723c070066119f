#include <cstring>

#include "app/console/option_help.h"

namespace tavrix {

// tavrix-update.exe never opens a window (TavrixUpdate.exe is the window),
// reaches the device through hostlink.dll, which tells no port paths, and
// is stopped by console events rather than signals.
const PlatformHelpWords& platformHelpWords() {
    static const PlatformHelpWords words{
        "Updates the firmware of the attached Tavrix device with the image built into\n"
        "this program (or the one given with --image), in this console; the window is\n"
        "TavrixUpdate.exe. The device is reached through hostlink.dll, looked for\n"
        "beside this program and in the Windows system folder, never in the current\n"
        "folder or on PATH.\n"
        "\n",
        "128+N stopped (130 Ctrl-C or Ctrl-Break,\n"
        "129 the console closed)",
    };
    return words;
}

const char* platformOptionHelp(const char* name) {
    struct Help {
        const char* name;
        const char* help;
    };
    static const Help helps[] = {
        {"--console", "run in this console (the only way this program runs)"},
        {"--device-library",
         "a DLL exporting the eight device operations, by\nfull path; without it: hostlink.dll"},
        {"--path",
         "with --simulate only (hostlink.dll tells no port\npaths): only the device at that port "
         "path; with\n--all and --station it may be repeated"},
        {"--station", "update each unit as it is plugged in, until\nCtrl-C or Ctrl-Break"},
    };
    for (const Help& help : helps)
        if (std::strcmp(help.name, name) == 0) return help.help;
    return nullptr;
}

}  // namespace tavrix
