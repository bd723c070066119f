#pragma once
// How the live table goes back over itself and colours its states on the
// terminal standard output writes to: from terminfo on POSIX systems, the
// console's virtual-terminal sequences on Windows. A terminal that cannot
// take the cursor back up (TERM=dumb) gets no table, only plain lines; no
// colour under NO_COLOR or on a terminal without eight colours.
#include <cstddef>
#include <string>

#include "app/station/unit_row.h"

namespace tavrix {

std::string ansiCursorUp(std::size_t lines);

struct TableControls {
    std::string (*cursorUp)(std::size_t lines) = ansiCursorUp;
    std::string clearLineEnd = "\x1b[K";
    std::string clearScreenEnd = "\x1b[J";
    // Colours of a state's words, and their end; empty: no colour.
    std::string updatedColour;
    std::string failedColour;
    std::string busyColour;
    std::string plainColour;
};

// The controls of standard output's terminal; false when it cannot draw a
// table over itself.
bool terminalTableControls(TableControls& controls);

// NO_COLOR set to anything but the empty string turns colour off.
bool colourRefused();

// The colour the row's state is drawn in, empty for none.
const std::string& stateColour(const TableControls& controls, const UnitRow& row);

}  // namespace tavrix
