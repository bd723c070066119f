#pragma once
// Whether the display the environment names can be reached, asked before
// the window toolkit starts: it ends the process when it cannot connect.
#include <string>
#include <vector>

namespace tavrix {

// True when WAYLAND_DISPLAY or DISPLAY names a display that accepts a
// connection. False with `named` set to the names tried (empty when the
// environment names none).
bool displayReachable(std::string& named);

// For QT_QPA_PLATFORM (an empty value counts as unset): true when one of
// the platforms it names (name[:options], separated by ';') can start: xcb
// and wayland when their display accepts a connection, any other when its
// plugin (libqNAME.so) lies in one of pluginDirectories. False with `named`
// saying what was tried.
bool platformReachable(const std::string& platforms,
                       const std::vector<std::string>& pluginDirectories, std::string& named);

}  // namespace tavrix
