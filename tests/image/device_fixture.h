#pragma once
// One simulated bootloader-mode device in virtual time, opened into `job`,
// with every box, question, progress call and diagnostic line recorded.
#include <gtest/gtest.h>

#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "device/device_lock.h"
#include "device/device_open.h"
#include "device/process_flags.h"
#include "device/services.h"
#include "sim/simulated_bus.h"
#include "tests/support/recorded_user.h"

namespace tavrix::testing {

inline sim::DeviceConfig bootloaderDevice(uint8_t major = 1, uint8_t minor = 0,
                                          uint8_t deviceCode = 0x84) {
    sim::DeviceConfig device;
    device.mode = sim::Mode::Bootloader;
    device.versionMajor = major;
    device.versionMinor = minor;
    device.deviceCode = deviceCode;
    return device;
}

class DeviceFixture : public ::testing::Test {
protected:
    RecordedUser user;
    std::vector<std::string>& events = user.events;
    std::vector<std::string>& progress = user.progress;
    std::string& standardOutput = user.standardOutput;
    std::deque<Answer>& answers = user.answers;
    // Holds a whole flash image: off the stack.
    std::unique_ptr<UpdateJob> jobRecord = std::make_unique<UpdateJob>();
    UpdateJob& job = *jobRecord;
    // Requests the device received before the step under test.
    std::size_t requestsBefore = 0;

    void TearDown() override {
        closeDevice(job);
        if (deviceLockExists()) destroyDeviceLock();
        resetServices();
    }

    // Sets up the bus, opens its first device and forgets what the open
    // reported, so the step under test starts from a clean record.
    void openOn(sim::BusConfig config) {
        resetServices();
        sim::resetBus(config);
        services().library = sim::simulatedLibrary();
        services().clock = sim::simulatedClock();
        recordInto(user);
        initialiseDeviceLock();
        openDevice(job);
        ASSERT_NE(job.deviceHandle, noDevice) << "the simulated device did not open";
        ASSERT_TRUE(events.empty()) << events.front();
        events.clear();
        standardOutput.clear();
        proceedFlag = 1;
        requestsBefore = sim::requestsTo(0).size();
    }

    void openOn(const sim::DeviceConfig& device) {
        sim::BusConfig config;
        config.devices = {device};
        openOn(config);
    }

    // Requests written to the device by the step under test.
    std::vector<std::vector<uint8_t>> newRequests() const {
        const auto all = sim::requestsTo(0);
        return {all.begin() + static_cast<std::ptrdiff_t>(requestsBefore), all.end()};
    }

    bool anyRequestWith(uint8_t command) const {
        for (const auto& request : newRequests())
            if (!request.empty() && request[0] == command) return true;
        return false;
    }
};

}  // namespace tavrix::testing
