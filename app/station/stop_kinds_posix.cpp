#include <signal.h>

#include "app/station/stop_kinds.h"

namespace tavrix {

bool stopMeansTerminalGone(int number) { return number == SIGHUP; }

}  // namespace tavrix
