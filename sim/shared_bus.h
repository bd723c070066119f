#pragma once
// One simulated bus shared by every process that names it in
// TAVRIX_SIM_SHARED_BUS, as a station and the unit processes it starts
// share one real bus. The first process to ask hosts the bus and serves the
// others, each on a thread of its own; the others forward their calls to it.
#include <string>

#include "device/device_library.h"
#include "device/device_selection.h"

namespace tavrix::sim {

// The operations on the bus called `name`: the ones setUp() returns when
// this process becomes its host (it is then served to the other processes
// from background threads that never hold the process up at its end), else
// ones that forward each call to the host. Once the host is gone, or when
// neither could be reached, every forwarded call fails at once with a
// non-zero status, as for a device that is gone. The devices a process
// holds open are closed on the bus when it ends, however it ends, as the
// operating system closes them for a process on a real bus.
DeviceLibrary joinSharedBus(const std::string& name, DeviceLibrary (*setUp)());

// The port paths of the shared bus this process joined: the bus's own when
// it hosts, else asked of the host.
DeviceDetailsQuery sharedBusDeviceDetails();

}  // namespace tavrix::sim
