#pragma once
// The system bus through sd-bus, driven by a loop of our own under one
// deadline: sd-bus's own waits (sd_bus_call, sd_bus_wait, a flush on
// close) end only at its method timeout, or never while the sign-in is
// unfinished, and a bus that accepts and never answers must cost our
// deadline, never more.
#include <systemd/sd-bus.h>

#include <chrono>
#include <string>

// Text from the bus (an error's name and message) is escaped as device
// text is, so that it never drives the terminal it reaches.
#include "device/escaped_text.h"

namespace tavrix {

using BusDeadline = std::chrono::steady_clock::time_point;

// A client connection to DBUS_SYSTEM_BUS_ADDRESS (else the standard
// socket) that takes descriptors. Its sign-in and Hello go on in
// runSystemBus; calls may be queued at once. False with the reason
// otherwise, bus null then.
bool startSystemBus(sd_bus*& bus, std::string& error);

// Processes and waits until `finished` is set (by a reply's callback),
// the deadline passes or the connection fails; false with the reason in
// the latter two. `callee` names who failed to answer once the bus itself
// has signed us in.
bool runSystemBus(sd_bus* bus, const bool& finished, BusDeadline deadline,
                  const std::string& callee, std::string& error);

// Closes without a flush: what is still unsent is dropped, never waited for.
void closeSystemBus(sd_bus*& bus);

}  // namespace tavrix
