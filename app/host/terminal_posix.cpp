#include "app/host/terminal.h"

#include <sys/ioctl.h>
#include <unistd.h>

namespace tavrix {

bool streamIsTerminal(std::FILE* stream) { return isatty(fileno(stream)) != 0; }

std::size_t terminalColumns(std::FILE* stream) {
    winsize size{};
    return ioctl(fileno(stream), TIOCGWINSZ, &size) == 0 ? size.ws_col : 0;
}

std::size_t terminalLines(std::FILE* stream) {
    winsize size{};
    return ioctl(fileno(stream), TIOCGWINSZ, &size) == 0 ? size.ws_row : 0;
}

}  // namespace tavrix
