// The inhibitor from logind, over the system bus, under one deadline.
#include <unistd.h>

#include <chrono>
#include <string>

#include "app/run/shutdown_reason.h"
#include "app/session/shutdown_inhibitor.h"
#include "app/session/system_bus.h"

namespace tavrix {

bool holdShutdownInhibitor(ShutdownInhibitor& inhibitor, std::string& error) {
    const BusDeadline deadline = std::chrono::steady_clock::now() +
                                 std::chrono::milliseconds(inhibitDeadlineMilliseconds);
    SystemBus bus;
    if (!connectSystemBus(bus, deadline, error)) return false;
    std::string reason;
    for (const wchar_t* c = shutdownBlockReason; *c; ++c) reason += static_cast<char>(*c);
    int descriptor = -1;
    const bool held = callForDescriptor(
        bus,
        {"org.freedesktop.login1", "/org/freedesktop/login1", "org.freedesktop.login1.Manager",
         "Inhibit", {"shutdown:sleep", "Tavrix Update", reason, "block"}},
        deadline, descriptor, error);
    // logind keeps the inhibitor while the descriptor is open, not the connection.
    closeSystemBus(bus);
    if (!held) {
        error = "logind: " + error;
        return false;
    }
    inhibitor.descriptor = descriptor;
    return true;
}

void releaseShutdownInhibitor(ShutdownInhibitor& inhibitor) {
    if (inhibitor.descriptor >= 0) ::close(inhibitor.descriptor);
    inhibitor.descriptor = -1;
}

}  // namespace tavrix
