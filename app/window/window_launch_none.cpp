// A build without a window: every host is the console.
#include "app/window/window_launch.h"

namespace tavrix {

bool windowAvailable() { return false; }
int runWindow(int&, char**) { return 1; }

}  // namespace tavrix
