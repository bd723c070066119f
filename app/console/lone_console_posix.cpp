#include "app/console/lone_console.h"

namespace tavrix {

// A terminal outlives the program: nothing to ask or hold.
bool confirmUpdateOnLoneConsole(bool) { return true; }

int holdOutcomeOnLoneConsole(int status) { return status; }

}  // namespace tavrix
