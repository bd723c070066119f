#include "app/station/table_controls.h"

#include <cstdlib>

namespace tavrix {

std::string ansiCursorUp(std::size_t lines) {
    return lines > 0 ? "\x1b[" + std::to_string(lines) + "A" : std::string();
}

bool colourRefused() {
    const char* refused = std::getenv("NO_COLOR");
    return refused && *refused;
}

const std::string& stateColour(const TableControls& controls, const UnitRow& row) {
    static const std::string none;
    switch (row.state) {
        case UnitState::Done:
            return controls.updatedColour;
        case UnitState::Failed:
            return controls.failedColour;
        case UnitState::Switching:
        case UnitState::Writing:
        case UnitState::Verifying:
            return controls.busyColour;
        case UnitState::Waiting:
        case UnitState::Left:
            break;
    }
    return none;
}

}  // namespace tavrix
