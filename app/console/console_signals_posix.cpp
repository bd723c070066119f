#include <signal.h>

#include "app/console/console_signals.h"

namespace tavrix {

void ignoreBrokenPipes() { ::signal(SIGPIPE, SIG_IGN); }

const char* terminalGoneInWritingWarning() {
    return "SIGHUP while the flash is being written: the update goes on, as stopping now "
           "would leave the device in its bootloader until the next update.";
}

void leaveConsoleForStop() {}

}  // namespace tavrix
