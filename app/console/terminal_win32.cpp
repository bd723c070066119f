// Windows: only a console answers GetConsoleMode. The C runtime's isatty
// also says yes for the null device, which is a character device too.
#include "app/console/terminal.h"

#include <io.h>
#include <windows.h>

namespace tavrix {

bool streamIsTerminal(std::FILE* stream) {
    const intptr_t handle = _get_osfhandle(_fileno(stream));
    if (handle == -1) return false;
    DWORD mode = 0;
    return GetConsoleMode(reinterpret_cast<HANDLE>(handle), &mode) != 0;
}

}  // namespace tavrix
