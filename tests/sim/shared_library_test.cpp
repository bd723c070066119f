// libtavrix-sim: the eight operations by name with C linkage, in real time,
// set up on the first call (default scenario "app-older").
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <string>

#include "device/device_library.h"
#include "device/protocol.h"

extern "C" {
DeviceStatus TAVRIX_DEVICE_API countDevices(uint32_t* count);
DeviceStatus TAVRIX_DEVICE_API getProductString(uint32_t index, char* buffer256, uint32_t option);
DeviceStatus TAVRIX_DEVICE_API openByIndex(uint32_t index, DeviceHandle* handle);
DeviceStatus TAVRIX_DEVICE_API closeHandle(DeviceHandle handle);
DeviceStatus TAVRIX_DEVICE_API readBytes(DeviceHandle handle, void* buffer, uint32_t count,
                                         uint32_t* done, void* completion);
DeviceStatus TAVRIX_DEVICE_API writeBytes(DeviceHandle handle, const void* buffer, uint32_t count,
                                          uint32_t* done, void* completion);
DeviceStatus TAVRIX_DEVICE_API flushBuffers(DeviceHandle handle, uint32_t flushTransmit,
                                            uint32_t flushReceive);
DeviceStatus TAVRIX_DEVICE_API checkReceiveQueue(DeviceHandle handle, uint32_t* queued,
                                                 uint32_t* queueStatus);
}

namespace {

TEST(SharedLibrary, AnApplicationModeDeviceAnswersTheEnterBootloaderRequest) {
    uint32_t count = 0;
    ASSERT_EQ(countDevices(&count), 0u);
    ASSERT_EQ(count, 1u);
    char serial[256] = {};
    ASSERT_EQ(getProductString(0, serial, 0), 0u);
    EXPECT_EQ(std::string(serial), tavrix::applicationSerial);

    DeviceHandle handle = -1;
    ASSERT_EQ(openByIndex(0, &handle), 0u);
    ASSERT_EQ(flushBuffers(handle, 1, 1), 0u);
    // Fixed-size, so an optimising compiler sees every bound.
    std::array<uint8_t, tavrix::enterBootloaderRequestSize> request{};
    const auto textStart =
        std::copy(tavrix::enterBootloaderHeader.begin(), tavrix::enterBootloaderHeader.end(),
                  request.begin());
    std::copy_n(tavrix::enterBootloaderText, sizeof tavrix::enterBootloaderText - 1, textStart);
    uint32_t done = 0;
    ASSERT_EQ(writeBytes(handle, request.data(), static_cast<uint32_t>(request.size()), &done,
                         nullptr),
              0u);
    EXPECT_EQ(done, request.size());

    uint32_t queued = 0;
    uint32_t queueStatus = 0;
    // The answer is due 1 ms after the request and then waits to be read,
    // however long this thread is held back; the bound only ends a broken run.
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::minutes(2);
    while (queued == 0 && std::chrono::steady_clock::now() < giveUp)
        ASSERT_EQ(checkReceiveQueue(handle, &queued, &queueStatus), 0u);
    ASSERT_EQ(queued, 1u);
    uint8_t answer = 0xFF;
    EXPECT_EQ(readBytes(handle, &answer, 1, &done, nullptr), 0u);
    EXPECT_EQ(closeHandle(handle), 0u);
}

}  // namespace
