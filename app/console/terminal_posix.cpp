#include "app/console/terminal.h"

#include <unistd.h>

namespace tavrix {

bool streamIsTerminal(std::FILE* stream) { return isatty(fileno(stream)) != 0; }

}  // namespace tavrix
