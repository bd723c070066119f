// The window program, tavrix-update-window: the Qt window whenever a
// display is there.
#include <QLibraryInfo>

#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "app/window/display_probe.h"
#include "app/host/program_messages.h"
#include "app/qt/qt_front_end.h"
#include "app/window/window_launch.h"

namespace tavrix {

namespace {

// Where Qt looks for its platform plugins, in its own order.
std::vector<std::string> platformPluginDirectories() {
    std::vector<std::string> directories;
    if (const char* own = std::getenv("QT_QPA_PLATFORM_PLUGIN_PATH"); own && *own)
        directories.emplace_back(own);
    if (const char* paths = std::getenv("QT_PLUGIN_PATH")) {
        std::istringstream list(paths);
        std::string path;
        while (std::getline(list, path, ':'))
            if (!path.empty()) directories.push_back(path + "/platforms");
    }
    directories.push_back(QLibraryInfo::path(QLibraryInfo::PluginsPath).toStdString() +
                          "/platforms");
    return directories;
}

}  // namespace

bool windowAvailable() {
    // Qt ends the process when its platform cannot start: ask first.
    std::string named;
    const char* platform = std::getenv("QT_QPA_PLATFORM");
    const bool reachable = platform && *platform
                               ? platformReachable(platform, platformPluginDirectories(), named)
                               : displayReachable(named);
    if (reachable) return true;
    if (!named.empty())
        sayMessage(stderr,
                   "cannot connect to the display (" + named + "); running in the terminal");
    return false;
}

bool runWindow(int& argc, char** argv, int& exitStatus) {
    exitStatus = runQtWindow(argc, argv);
    return true;
}

void chooseWindowRecord(const RecordChoice& choice) { chooseQtWindowRecord(choice); }

}  // namespace tavrix
