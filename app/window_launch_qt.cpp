// Builds with the Qt window: shown whenever a display is there.
#include <cstdlib>

#include "app/qt/qt_front_end.h"
#include "app/window_launch.h"

namespace tavrix {

bool windowAvailable() {
    return std::getenv("DISPLAY") || std::getenv("WAYLAND_DISPLAY") ||
           std::getenv("QT_QPA_PLATFORM");
}

int runWindow(int& argc, char** argv) { return runQtWindow(argc, argv); }

}  // namespace tavrix
