#include "backends/libusb/usb_context.h"

#include <sys/time.h>
#include <unistd.h>

namespace tavrix {
namespace {

void handleEvents(UsbContext* usb) {
    while (!usb->stopping.load()) {
        // The timeout only bounds how long a missed interrupt could delay
        // the stop; transfers complete as soon as their data arrives.
        timeval timeout{1, 0};
        libusb_handle_events_timeout_completed(usb->context, &timeout, nullptr);
    }
}

}  // namespace

int startUsbContext(UsbContext& usb) {
    int result = libusb_init(&usb.context);
    if (result != LIBUSB_SUCCESS) {
        usb.context = nullptr;
        return result;
    }
    usb.stopping.store(false);
    try {
        usb.eventThread = std::thread(handleEvents, &usb);
    } catch (...) {
        libusb_exit(usb.context);
        usb.context = nullptr;
        return LIBUSB_ERROR_NO_MEM;
    }
    return LIBUSB_SUCCESS;
}

void stopUsbContext(UsbContext& usb) {
    if (!usb.context) return;
    usb.stopping.store(true);
    libusb_interrupt_event_handler(usb.context);
    if (usb.eventThread.joinable()) usb.eventThread.join();
    libusb_exit(usb.context);
    usb.context = nullptr;
}

bool usbContextFollowsHotplug() {
    if (!libusb_has_capability(LIBUSB_CAP_HAS_HOTPLUG)) return false;
    // udevd's control socket: present exactly while udevd runs.
    return access("/run/udev/control", F_OK) == 0;
}

}  // namespace tavrix
