#include "app/console/option_help.h"

namespace tavrix {

const PlatformHelpWords& platformHelpWords() {
    static const PlatformHelpWords words{
        "Updates the firmware of the attached Tavrix device with the image built into\n"
        "this program (or the one given with --image). Opens the window when a display\n"
        "is available; --console (or no display) runs the update at once in the\n"
        "terminal.\n"
        "\n",
        "128+N stopped by signal N (130 SIGINT, 143 SIGTERM,\n"
        "129 SIGHUP)",
    };
    return words;
}

const char* platformOptionHelp(const char*) {
    return nullptr;
}

}  // namespace tavrix
