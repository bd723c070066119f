#pragma once
// A gate around the installed device library, so that a thread other than
// the run's can close the device safely: every call passes the gate one at
// a time, and closing for good waits for the call in flight, closes every
// handle still open and lets no later call through.
namespace tavrix {

// How far the requests that passed the gate went, in the order a run takes
// them: a stopped run says by it where the device is left.
enum class DeviceReached {
    Nothing,       // no request that changes the device
    Switched,      // the application was told to enter its bootloader
    FlashTouched,  // a page was erased or written
    Restarted,     // told to restart after a verified writing
};
DeviceReached deviceReached();

// Wraps services().library; before the run starts.
void installDeviceGate();

// Closes every handle left open and keeps the gate shut: a later call
// waits for good. For a process that ends next. Returns how many handles
// it closed.
unsigned closeDeviceForGood();

}  // namespace tavrix
