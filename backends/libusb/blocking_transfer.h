#pragma once
// Transfers that block their caller until done, while the event thread
// (usb_context.h) does libusb's event handling. libusb's own synchronous
// calls handle events in the calling thread; beside another thread that
// handles events, libusb 1.0.26 may touch such a transfer after its caller
// has freed it.
#include <libusb.h>

#include <cstdint>

namespace tavrix {

// How long a control or bulk OUT transfer may take before it fails with
// LIBUSB_ERROR_TIMEOUT.
constexpr unsigned blockingTransferTimeoutMilliseconds = 1000;

// One bulk OUT transfer of the whole buffer. Returns a libusb error code;
// written tells how many bytes the device took.
int bulkOut(libusb_device_handle* handle, uint8_t endpoint, const uint8_t* data, uint32_t count,
            uint32_t& written);

// A standard GET_DESCRIPTOR request to the device on endpoint 0. Returns the
// number of bytes received into data, or a negative libusb error code.
int getDescriptor(libusb_device_handle* handle, uint8_t type, uint8_t index, uint16_t language,
                  uint8_t* data, uint16_t capacity);

}  // namespace tavrix
