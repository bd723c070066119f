// The libusb device layer through libusb's real Linux code path: umockdev
// stands in for the kernel's usbfs, and the simulated device answers the
// USB traffic.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "app/run/update_run.h"
#include "backends/libusb/libusb_library.h"
#include "backends/libusb/background_reader.h"
#include "backends/libusb/libusb_status.h"
#include "backends/libusb/usb_context.h"
#include "backends/libusb/usb_ids.h"
#include "device/bootloader_commands.h"
#include "tests/support/sim_fault.h"
#include "device/crc16.h"
#include "device/device_library.h"
#include "device/device_discovery.h"
#include "device/device_lock.h"
#include "device/device_open.h"
#include "device/protocol.h"
#include "device/reply_wait.h"
#include "device/services.h"
#include "image/hex_loader.h"
#include "sim/simulated_bus.h"
#include "program_and_permissions.h"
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

sim::DeviceConfig applicationDevice() {
    sim::DeviceConfig device;
    device.mode = sim::Mode::Application;
    device.rebootDelayMilliseconds = 300;
    return device;
}

sim::BusConfig busWith(sim::DeviceConfig device, std::vector<sim::Fault> faults = {}) {
    sim::BusConfig config;
    config.devices = {std::move(device)};
    config.faults = std::move(faults);
    return config;
}

sim::Fault faultOn(sim::FaultKind kind, BootloaderCommand command, unsigned occurrence) {
    return simFault(kind, sim::Operation::WriteBytes, static_cast<int>(command), occurrence);
}

// The built-in image, as a run loads it.
UpdateJob builtInImage() {
    UpdateJob job;
    job.flashImage.fill(0xFF);
    EXPECT_TRUE(loadStoredImage(job));
    return job;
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
    }

    // The run's 100 ms reply wait, ten times as long in real time: the
    // emulated device answers from threads that a loaded machine may not
    // schedule within 100 ms. For tests whose replies are all meant to come
    // in time; the pause between discoveries stays real.
    static void stretchReplyWaits() {
        services().clock.tickCount = [] {
            const auto now = std::chrono::steady_clock::now().time_since_epoch();
            return static_cast<uint32_t>(
                std::chrono::duration_cast<std::chrono::milliseconds>(now).count() / 10);
        };
    }

    void TearDown() override {
        if (deviceLockExists()) destroyDeviceLock();
        stopBus();
        resetServices();
    }

    // For tests that go through several buses, one after the other.
    void stopBus() {
        libusbShutdown();
        usb.reset();
    }

    void startBus(sim::BusConfig config, std::vector<UsbPort> ports = {}) {
        useEmulatorTiming(config);
        sim::resetBus(config);
        usb = std::make_unique<UsbEmulator>(static_cast<unsigned>(config.devices.size()),
                                            std::move(ports));
        ASSERT_TRUE(usb->ready());
        ASSERT_TRUE(usb->waitForBus(2s));
    }

    // Opens the bootloader the way a run does: by its serial, flushed, its
    // information read.
    UpdateJob openBootloader() {
        if (!deviceLockExists()) initialiseDeviceLock();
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

    // Waits, far longer than a write may take to reach the device, until
    // one is held there (holdBulkOut).
    bool awaitHeldWrite() {
        const auto deadline = std::chrono::steady_clock::now() + 10s;
        while (usb->heldBulkOut() == 0) {
            if (std::chrono::steady_clock::now() >= deadline) return false;
            std::this_thread::sleep_for(1ms);
        }
        return true;
    }

    // The serials of the attached devices in their order; false while the
    // bus changes under the enumeration (a device that just left).
    bool trySerials(std::vector<std::string>& serials) {
        serials.clear();
        uint32_t count = 0;
        if (library.countDevices(&count) != statusOk) return false;
        for (uint32_t i = 0; i < count; ++i) {
            char buffer[deviceStringSize] = {};
            if (library.getProductString(i, buffer, serialStringOption) != statusOk) return false;
            serials.emplace_back(buffer);
        }
        return true;
    }

    // Polls the device count until the serials are as expected.
    bool awaitSerials(const std::vector<std::string>& expected, std::chrono::milliseconds timeout) {
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        std::vector<std::string> serials;
        while (std::chrono::steady_clock::now() < deadline) {
            if (trySerials(serials) && serials == expected) return true;
            std::this_thread::sleep_for(10ms);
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
    startBus(busWith(bootloaderDevice()));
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

TEST_F(LibusbLayer, KeepsAReplyThatArrivesLateForTheNextTransaction) {
    // The information read at the open comes in time, the next one late.
    startBus(busWith(bootloaderDevice(), {faultOn(sim::FaultKind::ReplyLate,
                                                  BootloaderCommand::GetInfo, 2)}));
    UpdateJob job = openBootloader();
    DeviceInfo info;
    EXPECT_TRUE(GetInfo(job, info));  // the wait ran out: success, nothing read
    EXPECT_EQ(info.deviceCode, 0);

    // The reader keeps receiving while nobody waits.
    ASSERT_TRUE(awaitQueued(job.deviceHandle, infoReplySize));
    EXPECT_TRUE(GetInfo(job, info));
    EXPECT_EQ(info.deviceCode, 0x84);
    // The reply to the second request is the one left over now.
    EXPECT_TRUE(awaitQueued(job.deviceHandle, infoReplySize));
}

TEST_F(LibusbLayer, FlushDropsWhatTheDeviceHasSent) {
    startBus(busWith(bootloaderDevice()));
    UpdateJob job = openBootloader();
    // A page beyond the flash is refused with a non-zero status byte.
    const std::array<uint8_t, 2> refused{static_cast<uint8_t>(BootloaderCommand::SetPage), 200};
    uint32_t done = 0;
    ASSERT_EQ(library.writeBytes(job.deviceHandle, refused.data(), 2, &done, nullptr), statusOk);
    ASSERT_TRUE(awaitQueued(job.deviceHandle, statusReplySize));

    EXPECT_EQ(library.flushBuffers(job.deviceHandle, 1, 1), statusOk);
    uint32_t queued = 1;
    uint32_t queueStatus = 0;
    EXPECT_EQ(library.checkReceiveQueue(job.deviceHandle, &queued, &queueStatus), statusOk);
    EXPECT_EQ(queued, 0u);
    uint8_t byte = 0;
    EXPECT_NE(library.readBytes(job.deviceHandle, &byte, 1, &done, nullptr), statusOk);
    // The refusal is gone: the next command reads its own status byte.
    EXPECT_TRUE(SetPage(job, firstApplicationPage));
}

TEST_F(LibusbLayer, AQueueCheckOnAnEmptyQueueWaitsInsteadOfSpinning) {
    startBus(busWith(bootloaderDevice()));
    UpdateJob job = openBootloader();
    // Each check of the empty queue sleeps (at least 200 µs), so a run
    // polling for a reply leaves the core to others.
    constexpr int checks = 20;
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < checks; ++i) {
        uint32_t queued = 1;
        uint32_t queueStatus = 0;
        ASSERT_EQ(library.checkReceiveQueue(job.deviceHandle, &queued, &queueStatus), statusOk);
        ASSERT_EQ(queued, 0u);
    }
    EXPECT_GE(std::chrono::steady_clock::now() - start, checks * 200us);
    // It returns as soon as bytes are there.
    const uint8_t request = static_cast<uint8_t>(BootloaderCommand::GetInfo);
    uint32_t done = 0;
    ASSERT_EQ(library.writeBytes(job.deviceHandle, &request, 1, &done, nullptr), statusOk);
    EXPECT_EQ(waitForReply(job.deviceHandle, infoReplySize), WaitOutcome::Ready);
}

TEST_F(LibusbLayer, AWriteTheDeviceDoesNotTakeTimesOut) {
    startBus(busWith(bootloaderDevice()));
    UpdateJob job = openBootloader();
    usb->holdBulkOut(true);
    const uint8_t request = static_cast<uint8_t>(BootloaderCommand::GetInfo);
    uint32_t done = 0;
    EXPECT_EQ(library.writeBytes(job.deviceHandle, &request, 1, &done, nullptr),
              statusFromLibusb(LIBUSB_ERROR_TIMEOUT));
    // The abandoned transfer is cleaned up; the handle goes on working.
    usb->holdBulkOut(false);
    DeviceInfo info;
    EXPECT_TRUE(GetInfo(job, info));
    EXPECT_EQ(info.deviceCode, 0x84);
}

// The library's contract lets another thread close a handle while a write
// on it is under way: the close waits for the write, which ends on its own
// (here by its timeout, the device taking nothing), and the handle is gone
// for every later call.
TEST_F(LibusbLayer, ACloseFromAnotherThreadWaitsForAWriteUnderWay) {
    startBus(busWith(bootloaderDevice()));
    UpdateJob job = openBootloader();
    const DeviceHandle handle = job.deviceHandle;
    usb->holdBulkOut(true);
    DeviceStatus writeStatus = statusOk;
    std::thread writer([&] {
        const uint8_t request = static_cast<uint8_t>(BootloaderCommand::GetInfo);
        uint32_t done = 0;
        writeStatus = library.writeBytes(handle, &request, 1, &done, nullptr);
    });
    // The close comes once the write is with the device.
    const bool held = awaitHeldWrite();
    EXPECT_TRUE(held);
    EXPECT_EQ(library.closeHandle(handle), statusOk);
    writer.join();
    usb->holdBulkOut(false);
    if (held) {
        EXPECT_EQ(writeStatus, statusFromLibusb(LIBUSB_ERROR_TIMEOUT));
    }
    const uint8_t request = static_cast<uint8_t>(BootloaderCommand::GetInfo);
    uint32_t done = 0;
    EXPECT_NE(library.writeBytes(handle, &request, 1, &done, nullptr), statusOk);
    // The device is free for the next open.
    job = openBootloader();
    EXPECT_EQ(job.info.deviceCode, 0x84);
    closeDevice(job);
}

TEST_F(LibusbLayer, HandsOutWhatArrivedBeforeTheDeviceLeftThenFails) {
    startBus(busWith(bootloaderDevice(), {faultOn(sim::FaultKind::Unplugged,
                                                  BootloaderCommand::SetPage, 1)}));
    UpdateJob job = openBootloader();
    const uint8_t getInfo = static_cast<uint8_t>(BootloaderCommand::GetInfo);
    uint32_t done = 0;
    ASSERT_EQ(library.writeBytes(job.deviceHandle, &getInfo, 1, &done, nullptr), statusOk);
    ASSERT_TRUE(awaitQueued(job.deviceHandle, infoReplySize));

    // The device is pulled out as it receives the next request.
    const std::array<uint8_t, 2> setPage{static_cast<uint8_t>(BootloaderCommand::SetPage), 9};
    EXPECT_EQ(library.writeBytes(job.deviceHandle, setPage.data(), 2, &done, nullptr),
              statusFromLibusb(LIBUSB_ERROR_NO_DEVICE));
    // Nothing more can come: once the reader has stopped, the queue check
    // says so instead of reporting the same reply again. Which failure
    // depends on the kernel: here the reader in flight ends with "no
    // device", under dummy_hcd with an I/O error.
    uint32_t queued = 0;
    uint32_t queueStatus = 0;
    const auto deadline = std::chrono::steady_clock::now() + 1s;
    DeviceStatus status = statusOk;
    while (status == statusOk && std::chrono::steady_clock::now() < deadline) {
        status = library.checkReceiveQueue(job.deviceHandle, &queued, &queueStatus);
        if (status == statusOk) {
            ASSERT_EQ(queued, infoReplySize);
        }
    }
    EXPECT_TRUE(status == statusFromLibusb(LIBUSB_ERROR_NO_DEVICE) ||
                status == statusFromLibusb(LIBUSB_ERROR_IO))
        << status;
    // What arrived before the device left is still there to read.
    std::array<uint8_t, infoReplySize> reply{};
    EXPECT_EQ(library.readBytes(job.deviceHandle, reply.data(), infoReplySize, &done, nullptr),
              statusOk);
    EXPECT_EQ(reply[infoDeviceCodeOffset], 0x84);
    EXPECT_EQ(library.checkReceiveQueue(job.deviceHandle, &queued, &queueStatus), status);
    EXPECT_EQ(library.closeHandle(job.deviceHandle), statusOk);
    EXPECT_TRUE(awaitSerials({}, 2s));
}

// A bus error or a stall on the reader's endpoint loses nothing: the reader
// goes on (clearing the halt first) and the reply comes on its next
// transfer. Only a fault that keeps coming back ends reception, with the
// fault as the queue check's failure.
TEST_F(LibusbLayer, TheReaderSurvivesBusErrorsAndStallsThatDoNotLast) {
    stretchReplyWaits();
    struct Case {
        BulkInFault fault;
        unsigned inARow;
        unsigned bursts;  // each ended by a completed transfer
        bool survives;
    };
    for (const Case& c : {Case{BulkInFault::BusError, 1, 1, true},
                          Case{BulkInFault::BusError, 3, 2, true},
                          Case{BulkInFault::BusError, 4, 1, false},
                          Case{BulkInFault::Stall, 1, 1, true},
                          Case{BulkInFault::Stall, 3, 2, true},
                          Case{BulkInFault::Stall, 4, 1, false}}) {
        const bool stall = c.fault == BulkInFault::Stall;
        SCOPED_TRACE(std::string(stall ? "stall" : "bus error") + " x" + std::to_string(c.inARow) +
                     ", bursts " + std::to_string(c.bursts));
        startBus(busWith(bootloaderDevice()));
        UpdateJob job = openBootloader();
        for (unsigned burst = 0; burst < c.bursts; ++burst) {
            // Strikes the transfer that awaits the reply to the next request.
            usb->failBulkIn(c.fault, 1, c.inARow);
            DeviceInfo info;
            if (c.survives) {
                EXPECT_TRUE(GetInfo(job, info));
                EXPECT_EQ(info.deviceCode, 0x84);
            } else {
                EXPECT_FALSE(GetInfo(job, info));
                uint32_t queued = 0;
                uint32_t queueStatus = 0;
                EXPECT_EQ(library.checkReceiveQueue(job.deviceHandle, &queued, &queueStatus),
                          statusFromLibusb(stall ? LIBUSB_ERROR_PIPE : LIBUSB_ERROR_IO));
            }
        }
        if (stall) {
            EXPECT_EQ(usb->haltsCleared(), std::min(c.inARow, readerRetriesInARow) * c.bursts);
        }
        closeDevice(job);
        EXPECT_EQ(sim::openHandleCount(), 0u);
        stopBus();
    }
}

// The same in the middle of the flash being written: the run goes on as if
// nothing had happened.
TEST_F(LibusbLayer, AnUpdateGoesOnThroughABusHiccup) {
    stretchReplyWaits();
    for (const auto& [fault, inARow] : {std::pair{BulkInFault::BusError, readerRetriesInARow},
                                       std::pair{BulkInFault::Stall, 1u}}) {
        SCOPED_TRACE(fault == BulkInFault::Stall ? "stall" : "bus errors");
        startBus(busWith(bootloaderDevice()));
        usb->failBulkIn(fault, 40, inARow);
        RunOutcome outcome = RunOutcome::None;
        ASSERT_TRUE(runUpdateHere(outcome));
        EXPECT_EQ(outcome, RunOutcome::Updated);
        EXPECT_TRUE(warnings.empty()) << warnings.front();
        EXPECT_EQ(sim::deviceSignature(0), validationSignature);
        if (fault == BulkInFault::Stall) {
            EXPECT_EQ(usb->haltsCleared(), 1u);
        }
        warnings.clear();
        stopBus();
    }
}

// A count takes a fresh libusb context when nothing is open and no udevd
// tells the old one of arrivals. A handle closing on another thread, or
// the whole library shutting down, still uses the old one: the count must
// wait for it, not end the context beneath it.
TEST_F(LibusbLayer, ACountDuringACloseLeavesTheContextToTheClose) {
    if (usbContextFollowsHotplug()) GTEST_SKIP() << "udevd runs: a count keeps its context";
    for (const bool shutdown : {false, true}) {
        SCOPED_TRACE(shutdown ? "libusbShutdown" : "closeHandle");
        startBus(busWith(bootloaderDevice()));
        UpdateJob job = openBootloader();
        const DeviceHandle handle = job.deviceHandle;
        // A write the device does not take holds the close up until the
        // write gives up.
        usb->holdBulkOut(true);
        std::thread writer([&] {
            const uint8_t request = static_cast<uint8_t>(BootloaderCommand::GetInfo);
            uint32_t done = 0;
            library.writeBytes(handle, &request, 1, &done, nullptr);
        });
        if (!awaitHeldWrite()) {
            writer.join();
            FAIL() << "the write never reached the device";
        }
        DeviceStatus closeStatus = statusOk;
        std::thread closer([&] {
            if (shutdown) libusbShutdown();
            else closeStatus = library.closeHandle(handle);
        });
        // The handle is gone from the table once the close has begun.
        while (library.flushBuffers(handle, 0, 0) == statusOk) std::this_thread::sleep_for(1ms);
        uint32_t count = 0;
        EXPECT_EQ(library.countDevices(&count), statusOk);
        EXPECT_EQ(count, 1u);
        closer.join();
        writer.join();
        usb->holdBulkOut(false);
        EXPECT_EQ(closeStatus, statusOk);
        // The layer goes on working.
        job = openBootloader();
        EXPECT_EQ(job.info.deviceCode, 0x84);
        closeDevice(job);
        stopBus();
    }
}

TEST_F(LibusbLayer, RefusesHandlesAndIndexesThatNameNoDevice) {
    startBus(busWith(bootloaderDevice()));
    uint32_t count = 0;
    ASSERT_EQ(library.countDevices(&count), statusOk);
    ASSERT_EQ(count, 1u);
    char text[deviceStringSize];
    EXPECT_NE(library.getProductString(1, text, serialStringOption), statusOk);
    DeviceHandle handle = 5;
    EXPECT_NE(library.openByIndex(1, &handle), statusOk);
    EXPECT_EQ(handle, noDevice);

    ASSERT_EQ(library.openByIndex(0, &handle), statusOk);
    ASSERT_NE(handle, noDevice);
    const DeviceHandle closed = handle;
    ASSERT_EQ(library.closeHandle(closed), statusOk);
    for (DeviceHandle bad : {noDevice, closed, DeviceHandle{7}, DeviceHandle{16}, DeviceHandle{100000}}) {
        uint8_t byte = 0;
        uint32_t done = 0;
        uint32_t queued = 0;
        uint32_t queueStatus = 0;
        EXPECT_NE(library.writeBytes(bad, &byte, 1, &done, nullptr), statusOk) << bad;
        EXPECT_NE(library.readBytes(bad, &byte, 1, &done, nullptr), statusOk) << bad;
        EXPECT_NE(library.checkReceiveQueue(bad, &queued, &queueStatus), statusOk) << bad;
        EXPECT_NE(library.flushBuffers(bad, 1, 1), statusOk) << bad;
        EXPECT_NE(library.closeHandle(bad), statusOk) << bad;
    }
}

TEST_F(LibusbLayer, SaysWhenADeviceCouldNotBeOpenedForLackOfPermission) {
    startBus(busWith(bootloaderDevice()));
    uint32_t count = 0;
    ASSERT_EQ(library.countDevices(&count), statusOk);
    ASSERT_EQ(count, 1u);
    usb->allowAccess(0, false);
    {
        WithoutPermissionOverride guard;
        char serial[deviceStringSize];
        EXPECT_EQ(library.getProductString(0, serial, serialStringOption),
                  statusFromLibusb(LIBUSB_ERROR_ACCESS));
        EXPECT_TRUE(libusbLastOpenDeniedPermission());
        DeviceHandle handle = 0;
        EXPECT_EQ(library.openByIndex(0, &handle), statusFromLibusb(LIBUSB_ERROR_ACCESS));
        EXPECT_EQ(handle, noDevice);
        EXPECT_TRUE(libusbLastOpenDeniedPermission());
    }
    // An open that works clears the note.
    usb->allowAccess(0, true);
    DeviceHandle handle = noDevice;
    ASSERT_EQ(library.openByIndex(0, &handle), statusOk);
    EXPECT_FALSE(libusbLastOpenDeniedPermission());
    EXPECT_EQ(library.closeHandle(handle), statusOk);
}

TEST_F(LibusbLayer, FollowsTheDeviceFromApplicationToBootloaderMode) {
    stretchReplyWaits();
    startBus(busWith(applicationDevice()));
    ASSERT_EQ(strings(serialStringOption), (std::vector<std::string>{applicationSerial}));
    initialiseDeviceLock();
    UpdateJob job;
    ASSERT_EQ(library.openByIndex(0, &job.deviceHandle), statusOk);
    EXPECT_TRUE(sendEnterBootloaderRequest(job, makeEnterBootloaderRequest()));
    EXPECT_EQ(library.closeHandle(job.deviceHandle), statusOk);

    // It leaves the bus and comes back under a new address.
    EXPECT_TRUE(awaitSerials({bootloaderSerial}, 3s));
    EXPECT_EQ(usb->attachCount(0), 2u);
    UpdateJob again = openBootloader();
    EXPECT_EQ(again.info.deviceCode, 0x84);
    closeDevice(again);
}

TEST_F(LibusbLayer, UpdatesAnApplicationModeDeviceThroughLibusb) {
    stretchReplyWaits();
    startBus(busWith(applicationDevice()));
    RunOutcome outcome = RunOutcome::None;
    ASSERT_TRUE(runUpdateHere(outcome));
    EXPECT_EQ(outcome, RunOutcome::Updated);
    EXPECT_TRUE(warnings.empty()) << warnings.front();

    const UpdateJob image = builtInImage();
    const FlashImage flash = sim::deviceFlash(0);
    for (unsigned page = firstApplicationPage; page < pageCount; ++page) {
        if (!image.pageMap[page]) continue;
        EXPECT_TRUE(std::equal(flash.begin() + page * pageSize, flash.begin() + (page + 1) * pageSize,
                               image.flashImage.begin() + page * pageSize))
            << "page " << page;
    }
    EXPECT_EQ(sim::deviceSignature(0), validationSignature);
    EXPECT_EQ(sim::resetCount(0), 1u);
    EXPECT_GE(usb->attachCount(0), 2u);  // enumerated again in bootloader mode
    EXPECT_EQ(sim::openHandleCount(), 0u);
}

TEST_F(LibusbLayer, AnUnplugMidUpdateEndsTheRunAndReleasesTheDevice) {
    startBus(busWith(bootloaderDevice(), {faultOn(sim::FaultKind::Unplugged,
                                                  BootloaderCommand::WriteBlock, 6)}));
    RunOutcome outcome = RunOutcome::None;
    ASSERT_TRUE(runUpdateHere(outcome));
    EXPECT_EQ(outcome, RunOutcome::NotUpdated);
    EXPECT_FALSE(warnings.empty());
    EXPECT_EQ(sim::resetCount(0), 0u);
    EXPECT_EQ(sim::openHandleCount(), 0u);
    EXPECT_TRUE(awaitSerials({}, 2s));
}

#ifdef TAVRIX_UPDATE_PROGRAM
// Runs the shipped program with a console run; its USB traffic reaches
// this process's emulator. prefix goes before the program on the command.
ProgramResult runProgram(const std::string& prefix = "") {
    const std::string command =
        prefix + TAVRIX_UPDATE_PROGRAM + " --console </dev/null 2>&1";
    return runCommand(command);
}

// Without any device option the program finds the device over libusb.
TEST_F(LibusbLayer, TheProgramUpdatesOverUsbByDefault) {
    startBus(busWith(applicationDevice()));
    const ProgramResult run = runProgram();
    EXPECT_EQ(run.status, 0) << run.output;  // 0: firmware updated
    EXPECT_EQ(sim::deviceSignature(0), validationSignature);
    EXPECT_GE(usb->attachCount(0), 2u);
}

// The usual first run on Linux: the device is plugged in, the udev rule is
// not installed. The program says so and how to fix it, never "no device".
TEST_F(LibusbLayer, TheProgramSaysWhenTheDeviceMayNotBeOpened) {
    startBus(busWith(applicationDevice()));
    usb->allowAccess(0, false);
    // Root may open anything: the program runs without the capabilities
    // that override file permissions.
    const std::string prefix =
        geteuid() == 0 ? "setpriv --bounding-set=-dac_override,-dac_read_search " : "";
    const ProgramResult run = runProgram(prefix);
    EXPECT_EQ(run.status, 4) << run.output;  // 4: device present but not accessible
    EXPECT_NE(run.output.find("may not open it (permission denied)"), std::string::npos)
        << run.output;
    EXPECT_NE(run.output.find("70-tavrix.rules"), std::string::npos) << run.output;
    EXPECT_NE(run.output.find("udevadm control --reload"), std::string::npos) << run.output;
    EXPECT_EQ(run.output.find("Error finding"), std::string::npos) << run.output;
    EXPECT_EQ(usb->attachCount(0), 1u);  // never switched
}
#endif

// The udev rule names the ids the layer looks for, in both modes (they
// share them), and lets the user at the seat open the device.
TEST(UdevRule, GrantsAccessToTheFamilysIds) {
    std::ifstream file(TAVRIX_UDEV_RULES);
    ASSERT_TRUE(file) << TAVRIX_UDEV_RULES;
    char ids[96];
    std::snprintf(ids, sizeof ids, "ATTR{idVendor}==\"%04x\", ATTR{idProduct}==\"%04x\"",
                  usb::vendorId, usb::productId);
    std::string line;
    bool found = false;
    while (std::getline(file, line)) {
        if (line.empty() || line[0] == '#') continue;
        EXPECT_NE(line.find(ids), std::string::npos) << line;
        EXPECT_NE(line.find("TAG+=\"uaccess\""), std::string::npos) << line;
        found = true;
    }
    EXPECT_TRUE(found);
}

}  // namespace
}  // namespace tavrix::testing
