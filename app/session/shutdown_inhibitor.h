#pragma once
// While the flash is being written, logind is asked to hold back shutdown,
// reboot and sleep (a "block" inhibitor), so that neither logging off nor
// shutting down cuts the writing short. Shared by the window and the
// console. It is asked before the run touches the device: once the device
// is in its bootloader nothing may wait on anything but the device.
#include <functional>
#include <string>

#include "device/services.h"

namespace tavrix {

// Connect, sign-in and the Inhibit call together: a silent bus costs this
// long, once, and the update goes on without the inhibitor.
inline constexpr int inhibitDeadlineMilliseconds = 3000;

// Held while its descriptor is open; logind lets go when it is closed.
struct ShutdownInhibitor {
    int descriptor = -1;
};

// Asks logind over the system bus (DBUS_SYSTEM_BUS_ADDRESS when set), under
// inhibitDeadlineMilliseconds in all. False, with the reason, when there is
// no system bus, no logind, a refusal, or no answer in time.
bool holdShutdownInhibitor(ShutdownInhibitor& inhibitor, std::string& error);
// Lets go of a held inhibitor; nothing happens to one not held.
void releaseShutdownInhibitor(ShutdownInhibitor& inhibitor);

// For a host that runs one update and ends (the console, a station's
// unit): call right before the run starts. Takes the inhibitor now, before
// the run touches the device, and holds it until the writing ends
// (ui.showWriting(false)), or until this ui and its copies are gone when
// the run never writes; the showWriting already there is still told. When
// no inhibitor can be had, the run goes on without one and noteUnavailable
// (optional) hears why, once.
void inhibitShutdownForThisRun(UserInterface& ui,
                               std::function<void(const std::string& why)> noteUnavailable);

// For a host that runs update after update with one ui (the window): each
// writing asks for the inhibitor on a helper thread as it begins, so that
// the writing never waits on the bus, and lets go of it as it ends. When
// none can be had, noteUnavailable (optional) hears why, once for this ui.
void inhibitShutdownWhileWriting(UserInterface& ui,
                                 std::function<void(const std::string& why)> noteUnavailable);

}  // namespace tavrix
