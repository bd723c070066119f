// Builds with the Qt window: shown whenever a display is there.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "app/window/display_probe.h"
#include "app/qt/qt_front_end.h"
#include "app/window/window_launch.h"

namespace tavrix {

bool windowAvailable() {
    // A platform chosen outright (e.g. offscreen) is the caller's business.
    if (std::getenv("QT_QPA_PLATFORM")) return true;
    std::string named;
    if (displayReachable(named)) return true;
    if (!named.empty())
        std::fprintf(stderr,
                     "tavrix-update: cannot connect to the display (%s); running in the terminal\n",
                     named.c_str());
    return false;
}

int runWindow(int& argc, char** argv) {
    return runQtWindow(argc, argv);
}

}  // namespace tavrix
