#pragma once
// A simulated bus in virtual time, installed as the device library and the
// clock, with the warning boxes and diagnostic lines captured.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "device/device_lock.h"
#include "device/services.h"
#include "device/update_job.h"
#include "sim/simulated_bus.h"
#include "tests/support/sim_fault.h"

namespace tavrix::test {

inline sim::BusConfig busWith(sim::Mode mode, uint8_t deviceCode = 0x84) {
    sim::DeviceConfig device;
    device.mode = mode;
    device.deviceCode = deviceCode;
    sim::BusConfig config;
    config.devices = {device};
    return config;
}

inline sim::Fault fault(sim::FaultKind kind, std::optional<sim::Operation> operation,
                        int command = -1, unsigned occurrence = 1, unsigned repeat = 1) {
    return testing::simFault(kind, operation, command, occurrence, repeat);
}

inline int commandOf(BootloaderCommand command) { return static_cast<int>(command); }

class BusTest : public ::testing::Test {
protected:
    void SetUp() override {
        resetServices();
        initialiseDeviceLock();
        services().userInterface.showWarning = [this](const char* text) {
            warnings.emplace_back(text);
        };
        services().writeDiagnostic = [this](std::string_view text) { diagnostics += text; };
        useBus(busWith(sim::Mode::Bootloader));
    }

    void TearDown() override {
        destroyDeviceLock();
        resetServices();
        sim::resetBus({});
    }

    // Sets up the bus afresh (virtual time) and installs it.
    void useBus(const sim::BusConfig& config) {
        sim::resetBus(config);
        services().library = sim::simulatedLibrary();
        services().clock = sim::simulatedClock();
    }

    // Opens the device at bus index 0 into the job.
    void openFirstDevice() {
        ASSERT_EQ(services().library.openByIndex(0, &job.deviceHandle), statusOk);
    }

    void setUpAndOpen(const sim::BusConfig& config) {
        useBus(config);
        openFirstDevice();
    }

    // The calls made from record `from` on.
    static std::vector<sim::CallRecord> callsFrom(std::size_t from) {
        const auto all = sim::callRecords();
        return {all.begin() + static_cast<std::ptrdiff_t>(std::min(from, all.size())), all.end()};
    }

    static std::size_t countOf(const std::vector<sim::CallRecord>& calls, sim::Operation operation) {
        std::size_t n = 0;
        for (const auto& call : calls) n += call.operation == operation;
        return n;
    }

    // Writes (attempted, failed ones included) whose request begins with `command`.
    static std::vector<std::vector<uint8_t>> writesOf(BootloaderCommand command) {
        std::vector<std::vector<uint8_t>> writes;
        for (const auto& call : sim::callRecords())
            if (call.operation == sim::Operation::WriteBytes && !call.bytes.empty() &&
                call.bytes[0] == static_cast<uint8_t>(command))
                writes.push_back(call.bytes);
        return writes;
    }

    UpdateJob job;
    std::vector<std::string> warnings;
    std::string diagnostics;
};

}  // namespace tavrix::test
