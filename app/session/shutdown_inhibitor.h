#pragma once
// While the flash is being written, logind is asked to hold back shutdown,
// reboot and sleep (a "block" inhibitor), so that neither logging off nor
// shutting down cuts the writing short. Shared by the window and the
// console. Builds without Qt D-Bus never get an inhibitor.
#include <functional>
#include <string>

#include "device/services.h"

namespace tavrix {

// Held while its descriptor is open; logind lets go when it is closed.
struct ShutdownInhibitor {
    int descriptor = -1;
};

// Asks logind over the system bus (DBUS_SYSTEM_BUS_ADDRESS when set). False,
// with the reason, when there is no system bus, no logind, or no answer in
// time.
bool holdShutdownInhibitor(ShutdownInhibitor& inhibitor, std::string& error);
// Lets go of a held inhibitor; nothing happens to one not held.
void releaseShutdownInhibitor(ShutdownInhibitor& inhibitor);

// From now on ui.showWriting also holds an inhibitor from the start of the
// writing to its end; the showWriting already there is still told. When no
// inhibitor can be had, the writing goes on without one and noteUnavailable
// (optional) hears why, once for this ui.
void inhibitShutdownWhileWriting(UserInterface& ui,
                                 std::function<void(const std::string& why)> noteUnavailable);

}  // namespace tavrix
