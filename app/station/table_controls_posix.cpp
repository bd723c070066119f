// POSIX: the terminal's own sequences, from terminfo (ncurses' tinfo), for
// the terminal that TERM names.
#include <unistd.h>

#include "app/station/table_controls.h"
// Last: it defines macros named after capabilities (lines, columns, ...).
#include <term.h>

namespace tavrix {
namespace {

// A capability the terminal has, or empty (absent, cancelled, not a string).
std::string capability(const char* name) {
    const char* value = tigetstr(name);
    return value && value != reinterpret_cast<const char*>(-1) ? std::string(value) : std::string();
}

std::string upCapability;

std::string terminfoCursorUp(std::size_t count) {
    if (count == 0) return {};
    const char* moved =
        tparm(upCapability.c_str(), static_cast<long>(count), 0L, 0L, 0L, 0L, 0L, 0L, 0L, 0L);
    return moved ? std::string(moved) : std::string();
}

std::string colour(const std::string& setForeground, long number) {
    const char* text = tparm(setForeground.c_str(), number, 0L, 0L, 0L, 0L, 0L, 0L, 0L, 0L);
    return text ? std::string(text) : std::string();
}

}  // namespace

bool terminalTableControls(TableControls& controls) {
    int error = 0;
    if (setupterm(nullptr, STDOUT_FILENO, &error) != 0) return false;  // OK is 0
    upCapability = capability("cuu");
    const std::string clearLineEnd = capability("el");
    const std::string clearScreenEnd = capability("ed");
    if (upCapability.empty() || clearLineEnd.empty() || clearScreenEnd.empty()) return false;
    controls = TableControls{};
    controls.cursorUp = terminfoCursorUp;
    controls.clearLineEnd = clearLineEnd;
    controls.clearScreenEnd = clearScreenEnd;
    const std::string setForeground = capability("setaf");
    const std::string plain = capability("sgr0");
    if (colourRefused() || tigetnum("colors") < 8 || setForeground.empty() || plain.empty())
        return true;
    // The ANSI colour numbers that setaf takes: red 1, green 2, yellow 3.
    controls.updatedColour = colour(setForeground, 2);
    controls.failedColour = colour(setForeground, 1);
    controls.busyColour = colour(setForeground, 3);
    controls.plainColour = plain;
    return true;
}

}  // namespace tavrix
