#pragma once
// One device opened for traffic: its vendor interface claimed, its bulk
// endpoints found, and a bulk IN transfer kept in flight that moves
// whatever the device sends into the receive queue.
#include <libusb.h>

#include <cstdint>
#include <memory>
#include <shared_mutex>

#include "backends/libusb/background_reader.h"
#include "backends/libusb/receive_queue.h"

namespace tavrix {

struct OpenDevice {
    // Held shared by each write and exclusively by the close, so a close
    // from another thread waits for a write under way instead of closing
    // the handle beneath it.
    std::shared_mutex traffic;
    libusb_device_handle* handle = nullptr;  // guarded by traffic
    uint8_t inEndpoint = 0;
    uint8_t outEndpoint = 0;
    std::shared_ptr<BackgroundReader> reader = std::make_shared<BackgroundReader>();
    // What the reader has received; it lives as long as the reader.
    ReceiveQueue& queue = reader->queue;
};

// Opens the device, claims the vendor interface, finds its bulk endpoints
// and starts the reader. Returns a libusb error code (0 on success); on
// failure nothing stays open.
int openForTraffic(libusb_device* device, OpenDevice& open);
// Stops the reader, releases the interface and closes the handle, after
// any write under way has ended.
void closeForTraffic(OpenDevice& open);

// Brings a reader that the device stalled back into flight (see
// clearReaderHalt); nothing when it runs. A close waits for it.
void resumeReader(OpenDevice& open);

// One bulk OUT transfer of the whole buffer. Returns a libusb error code;
// LIBUSB_ERROR_NO_DEVICE once the device has been closed.
int writeBulk(OpenDevice& open, const uint8_t* data, uint32_t count, uint32_t& written);

}  // namespace tavrix
