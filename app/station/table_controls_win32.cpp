// Windows: the console's virtual-terminal sequences, which the program
// turns on for its console at start.
#include "app/station/table_controls.h"

namespace tavrix {

bool terminalTableControls(TableControls& controls) {
    controls = TableControls{};
    if (colourRefused()) return true;
    controls.updatedColour = "\x1b[32m";
    controls.failedColour = "\x1b[31m";
    controls.busyColour = "\x1b[33m";
    controls.plainColour = "\x1b[0m";
    return true;
}

}  // namespace tavrix
