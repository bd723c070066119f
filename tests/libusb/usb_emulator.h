#pragma once
// The USB side of the simulated bus, for the libusb layer's tests: every
// device present on the simulated bus appears to libusb as a USB device in
// a umockdev test bed, and libusb's usbfs requests on it are answered by
// the simulated device. Bulk OUT transfers become writes to the device,
// bulk IN transfers are filled from its receive queue, string descriptors
// come from its strings. A device that leaves the simulated bus (restart,
// unplug) disappears as a USB device; one that comes back is enumerated
// anew, under a new device address. Needs umockdev-wrapper.
#include <chrono>
#include <cstdint>
#include <memory>
#include <vector>

#include "sim/simulated_bus.h"

namespace tavrix::testing {

// Sets config up for the emulator: real time, as libusb's threads and the
// emulator run beside the test, and device timings that leave them time
// to keep up even on a busy machine. No call records: the emulator polls
// the device queue without end.
void useEmulatorTiming(sim::BusConfig& config);

// Where a device is plugged in: a bus and a port of its root hub.
struct UsbPort {
    uint8_t bus = 1;
    uint8_t port = 1;
};

// True when the process runs under umockdev-wrapper (its preload library
// is what redirects /sys and /dev into a test bed).
bool underUmockdevWrapper();

// How the bulk IN endpoint fails a transfer the host has waiting on it.
enum class BulkInFault {
    BusError,  // a low-level bus error (EPROTO), as on a flaky cable or hub
    Stall,     // the device halts the endpoint until the host clears it
};

class UsbEmulator {
public:
    // Emulates the first deviceCount devices of the simulated bus, which
    // the caller has set up; device d sits at ports[d], or at bus 1,
    // port d + 1 when ports has no entry for it.
    explicit UsbEmulator(unsigned deviceCount, std::vector<UsbPort> ports = {});
    ~UsbEmulator();
    UsbEmulator(const UsbEmulator&) = delete;
    UsbEmulator& operator=(const UsbEmulator&) = delete;

    // False when the test bed could not be set up.
    bool ready() const;
    // Waits until every simulated device that is on the bus is attached
    // in its current mode, and every other one is gone.
    bool waitForBus(std::chrono::milliseconds timeout);
    // How often simulated device d has been enumerated so far.
    unsigned attachCount(int device) const;
    // A device of another vendor, not backed by the simulated bus; it
    // answers descriptor requests only.
    void addForeignDevice(UsbPort port, uint16_t vendorId, uint16_t productId);
    // While held, bulk OUT transfers are accepted but never completed, as
    // by a device that has stopped taking data.
    void holdBulkOut(bool hold);
    // Once outTransfers more bulk OUT transfers have reached the devices,
    // the next `times` bulk IN transfers fail with the fault, one after the
    // other; the device's replies wait for the transfers after them. A
    // stalled endpoint fails every IN transfer until the host clears the
    // halt.
    void failBulkIn(BulkInFault fault, unsigned outTransfers, unsigned times = 1);
    // How often the host has cleared a halt on a bulk IN endpoint.
    unsigned haltsCleared() const;
    // Bulk OUT transfers held back by holdBulkOut, now.
    unsigned heldBulkOut() const;
    // Takes away every permission on simulated device d's node, as on a
    // system without the udev rule, or gives them back.
    void allowAccess(int device, bool allowed);
    // Reap requests the host made, over all devices: a host that polls an
    // idle device in a loop shows here.
    unsigned long reapRequests() const;

private:
    struct State;
    std::unique_ptr<State> state_;
};

}  // namespace tavrix::testing
