#pragma once
// Whether the display the environment names can be reached, asked before
// the window toolkit starts: it ends the process when it cannot connect.
#include <string>

namespace tavrix {

// True when WAYLAND_DISPLAY or DISPLAY names a display that accepts a
// connection. False with `named` set to the names tried (empty when the
// environment names none).
bool displayReachable(std::string& named);

}  // namespace tavrix
