// The libusb device layer through libusb's real Linux code path: umockdev
// stands in for the kernel's usbfs, and the simulated device answers the
// USB traffic.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "backends/libusb/libusb_library.h"
#include "device/bootloader_commands.h"
#include "device/crc16.h"
#include "device/device_library.h"
#include "device/device_lock.h"
#include "device/device_open.h"
#include "device/protocol.h"
#include "device/services.h"
#include "sim/simulated_bus.h"
#include "usb_emulator.h"

namespace tavrix::testing {
namespace {

using namespace std::chrono_literals;

sim::DeviceConfig deviceWithSerial(sim::Mode mode, const std::string& serial) {
    sim::DeviceConfig device;
    device.mode = mode;
    if (mode == sim::Mode::Application)
        device.applicationSerial = serial;
    else
        device.bootloaderSerial = serial;
    return device;
}

sim::DeviceConfig bootloaderDevice() {
    sim::DeviceConfig device;
    device.mode = sim::Mode::Bootloader;
    return device;
}

class LibusbLayer : public ::testing::Test {
protected:
    DeviceLibrary library = libusbDeviceLibrary();
    std::unique_ptr<UsbEmulator> usb;
    std::vector<std::string> warnings;

    void SetUp() override {
        if (!underUmockdevWrapper()) GTEST_SKIP() << "needs umockdev-wrapper";
        // The core's commands and the run reach the device through this layer.
        resetServices();
        services().library = library;
        services().writeDiagnostic = [](std::string_view) {};
        services().userInterface.showWarning = [this](const char* text) { warnings.emplace_back(text); };
        services().userInterface.askQuestion = [](const char*, const char*) { return Answer::Yes; };
        initialiseDeviceLock();
    }

    void TearDown() override {
        if (deviceLockExists()) destroyDeviceLock();
        libusbShutdown();
        usb.reset();
        resetServices();
    }

    // Real time: libusb's threads and the emulator run beside the test.
    void startBus(sim::BusConfig config, std::vector<UsbPort> ports = {}) {
        config.timeMode = sim::TimeMode::Real;
        config.recordCalls = false;  // the emulator polls the device queue
        config.timing.roundTripMicroseconds = 200;
        config.timing.pageEraseMicroseconds = 1000;
        config.timing.blockWriteMicroseconds = 1000;
        sim::resetBus(config);
        usb = std::make_unique<UsbEmulator>(static_cast<unsigned>(config.devices.size()),
                                            std::move(ports));
        ASSERT_TRUE(usb->ready());
        ASSERT_TRUE(usb->waitForBus(2s));
    }

    // Opens the bootloader the way a run does: by its serial, flushed, its
    // information read.
    UpdateJob openBootloader() {
        UpdateJob job;
        openDevice(job);
        EXPECT_NE(job.deviceHandle, noDevice);
        return job;
    }

    // Waits, far longer than a run would, until count bytes are queued.
    bool awaitQueued(DeviceHandle handle, uint32_t count, std::chrono::milliseconds timeout = 1s) {
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        uint32_t queued = 0;
        uint32_t queueStatus = 0;
        while (std::chrono::steady_clock::now() < deadline) {
            if (library.checkReceiveQueue(handle, &queued, &queueStatus) != statusOk) return false;
            if (queued >= count) return true;
        }
        return false;
    }

    std::vector<std::string> strings(uint32_t option) {
        uint32_t count = 0;
        EXPECT_EQ(library.countDevices(&count), statusOk);
        std::vector<std::string> texts;
        for (uint32_t i = 0; i < count; ++i) {
            char buffer[deviceStringSize] = {};
            EXPECT_EQ(library.getProductString(i, buffer, option), statusOk) << "device " << i;
            texts.emplace_back(buffer);
        }
        return texts;
    }
};

TEST_F(LibusbLayer, CountsTheFamilyInBusAndPortOrderWithTheirStrings) {
    sim::BusConfig config;
    config.devices = {deviceWithSerial(sim::Mode::Application, "C"),
                      deviceWithSerial(sim::Mode::Bootloader, "A"),
                      deviceWithSerial(sim::Mode::Application, "B")};
    config.devices[0].productString = "Tavrix Gerät €";
    // Port 10 sorts after port 2 as a number, not before it as text.
    startBus(config, {{2, 1}, {1, 2}, {1, 10}});
    usb->addForeignDevice({1, 3}, 0x1234, 0x5678);

    EXPECT_EQ(strings(serialStringOption), (std::vector<std::string>{"A", "B", "C"}));
    // 8-bit text: Latin-1 as it is, anything beyond it as '?'.
    EXPECT_EQ(strings(productStringOption),
              (std::vector<std::string>{"Tavrix Device", "Tavrix Device", "Tavrix Ger\xE4t ?"}));
}

TEST_F(LibusbLayer, CarriesCommandsAndRepliesOverTheBulkEndpoints) {
    sim::BusConfig config;
    config.devices = {bootloaderDevice()};
    startBus(config);
    UpdateJob job = openBootloader();
    EXPECT_EQ(job.info.deviceCode, 0x84);
    EXPECT_EQ(job.info.prefix, (std::array<uint8_t, 4>{'T', 'V', 'B', 'L'}));

    // A page travels in two 258-byte requests; its replies come in parts.
    ASSERT_TRUE(SetFlashKeys(job, flashKeyFirst, flashKeySecond));
    const unsigned page = firstApplicationPage;
    for (unsigned i = 0; i < pageSize; ++i)
        job.flashImage[page * pageSize + i] = static_cast<uint8_t>(i * 7 + 3);
    uint32_t crc = 0;
    ASSERT_TRUE(WritePage(job, job.flashImage, page, crc));
    EXPECT_EQ(crc, crc16Kermit(&job.flashImage[page * pageSize], pageSize));
    const FlashImage flash = sim::deviceFlash(0);
    EXPECT_TRUE(std::equal(flash.begin() + page * pageSize, flash.begin() + (page + 1) * pageSize,
                           job.flashImage.begin() + page * pageSize));

    closeDevice(job);
    EXPECT_EQ(sim::openHandleCount(), 0u);
    EXPECT_TRUE(warnings.empty());
}

}  // namespace
}  // namespace tavrix::testing
