#pragma once
// One device opened for traffic: its vendor interface claimed, its bulk
// endpoints found, and a bulk IN transfer kept in flight that moves
// whatever the device sends into the receive queue.
#include <libusb.h>

#include <condition_variable>
#include <cstdint>
#include <vector>

#include "backends/libusb/receive_queue.h"

namespace tavrix {

struct OpenDevice {
    libusb_device_handle* handle = nullptr;
    uint8_t inEndpoint = 0;
    uint8_t outEndpoint = 0;
    libusb_transfer* reader = nullptr;
    std::vector<uint8_t> readerBuffer;
    ReceiveQueue queue;
    // Guarded by queue.mutex. The reader's transfer is in flight (or its
    // completion not yet handled) while readerActive is set; closing stops
    // it from being submitted again.
    bool readerActive = false;
    bool closing = false;
    std::condition_variable readerStopped;
};

// Opens the device, claims the vendor interface, finds its bulk endpoints
// and starts the reader. Returns a libusb error code (0 on success); on
// failure nothing stays open.
int openForTraffic(libusb_device* device, OpenDevice& open);
// Stops the reader, releases the interface and closes the handle.
void closeForTraffic(OpenDevice& open);

// One bulk OUT transfer of the whole buffer. Returns a libusb error code.
int writeBulk(OpenDevice& open, const uint8_t* data, uint32_t count, uint32_t& written);

}  // namespace tavrix
