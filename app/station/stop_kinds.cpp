#include "app/station/stop_kinds.h"

#include "app/host/stop_names.h"

namespace tavrix {

bool stopMeansTerminalGone(int number) { return number == terminalGoneStop; }

}  // namespace tavrix
