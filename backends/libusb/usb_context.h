#pragma once
// One libusb context and the background thread that handles its events:
// it completes the readers' bulk IN transfers as data arrives.
#include <libusb.h>

#include <atomic>
#include <thread>

namespace tavrix {

struct UsbContext {
    libusb_context* context = nullptr;
    std::thread eventThread;
    std::atomic<bool> stopping{false};
};

// Returns a libusb error code (0 on success).
int startUsbContext(UsbContext& usb);
// Stops the event thread and releases the context; devices and handles
// taken from it must be released first.
void stopUsbContext(UsbContext& usb);

// True when a running context hears of devices arriving and leaving. On
// Linux libusb learns of them from udevd; without udevd (containers, small
// systems) a context keeps the device list it found at its start, and a
// device that re-enumerates (application to bootloader) is never seen again.
bool usbContextFollowsHotplug();

}  // namespace tavrix
