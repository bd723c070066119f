// Whole update runs on the simulated device: what the user sees, what goes
// to standard output, and what ends up in the device.
#include <algorithm>

#include "device/device_lock.h"
#include "device/update_job.h"
#include "image/hex_loader.h"
#include "run_fixture.h"

namespace tavrix::testing {
namespace {

std::vector<std::string> concat(std::vector<std::string> a, const std::vector<std::string>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}


void expectProgrammed(int device) {
    const UpdateJob image = builtInImage();
    const FlashImage flash = sim::deviceFlash(device);
    for (unsigned page = firstApplicationPage; page < pageCount; ++page) {
        if (!image.pageMap[page]) continue;
        EXPECT_TRUE(std::equal(flash.begin() + page * pageSize, flash.begin() + (page + 1) * pageSize,
                               image.flashImage.begin() + page * pageSize))
            << "page " << page;
    }
    EXPECT_EQ(sim::deviceSignature(device), validationSignature);
}

bool anyPageWritten(int device) {
    for (const auto& request : sim::requestsTo(device))
        if (!request.empty() && request[0] == static_cast<uint8_t>(BootloaderCommand::WriteBlock))
            return true;
    return false;
}

bool resetSent(int device) { return sim::resetCount(device) > 0; }

sim::DeviceConfig device(sim::Mode mode, const std::string& serial = "") {
    sim::DeviceConfig config;
    config.mode = mode;
    if (mode == sim::Mode::Application && !serial.empty()) config.applicationSerial = serial;
    if (mode == sim::Mode::Bootloader && !serial.empty()) config.bootloaderSerial = serial;
    return config;
}

TEST_F(RunFixture, SwitchesAnApplicationModeDeviceAndUpdatesIt) {
    useScenario("app-older");
    EXPECT_EQ(runOnce(), RunOutcome::Updated);
    EXPECT_EQ(events, concat(startLines, {updatedLine, powerCycleLine}));
    // The version is read again after programming, to verify the signature.
    EXPECT_EQ(standardOutput,
              "Bootload is enabled\nApplication Version: 1.0\nApplication Version: 1.2\n");
    expectProgrammed(0);
    EXPECT_TRUE(resetSent(0));
    EXPECT_EQ(sim::openHandleCount(), 0u);
    EXPECT_FALSE(deviceLockExists());
}

TEST_F(RunFixture, DeviceAlreadyInBootloaderStillWaitsAndDiscoversTwice) {
    useScenario("bootloader");
    const uint32_t start = services().clock.tickCount();
    EXPECT_EQ(runOnce(), RunOutcome::Updated);
    EXPECT_GE(services().clock.tickCount() - start, modeSwitchPauseMilliseconds);
    EXPECT_EQ(events, concat(startLines, {updatedLine, powerCycleLine}));
    EXPECT_EQ(standardOutput, "Application Version: 1.0\nApplication Version: 1.2\n");
    const auto records = sim::callRecords();
    const auto counts = std::count_if(records.begin(), records.end(),
                                      [](const sim::CallRecord& r) {
                                          return r.operation == sim::Operation::CountDevices;
                                      });
    EXPECT_EQ(counts, 3);  // two discoveries and the open
    expectProgrammed(0);
}

TEST_F(RunFixture, NoDeviceEndsWithoutPainting) {
    useScenario("no-device");
    EXPECT_EQ(runOnce(), RunOutcome::NoDevice);
    EXPECT_EQ(events, std::vector<std::string>{"box: Error finding the selected device!"});
    EXPECT_EQ(standardOutput, "");
    EXPECT_FALSE(deviceLockExists());
}

TEST_F(RunFixture, DeviceThatNeverComesBackIsNotUpdated) {
    useScenario("never-returns");
    EXPECT_EQ(runOnce(), RunOutcome::NotUpdated);
    EXPECT_EQ(events, concat(startLines, {"box: Error finding the selected device!",
                                          notUpdatedLine, powerCycleLine}));
    EXPECT_EQ(standardOutput, "Bootload is enabled\n");
    EXPECT_FALSE(anyPageWritten(0));
    EXPECT_EQ(sim::openHandleCount(), 0u);
}

TEST_F(RunFixture, DowngradeAnsweredNoLeavesTheDeviceAlone) {
    useScenario("newer-firmware");
    answers = {Answer::No};
    EXPECT_EQ(runOnce(), RunOutcome::NotUpdated);
    EXPECT_EQ(events, concat(startLines, {"ask Ok?: \nReplacing with an older firmare",
                                          notUpdatedLine, powerCycleLine}));
    EXPECT_EQ(standardOutput,
              "Bootload is enabled\nApplication Version: 2.0\n\nReplacing with an older firmare ?");
    EXPECT_FALSE(anyPageWritten(0));
    EXPECT_FALSE(resetSent(0));
    EXPECT_EQ(sim::openHandleCount(), 0u);
}

TEST_F(RunFixture, DowngradeAnsweredYesUpdates) {
    useScenario("newer-firmware");
    answers = {Answer::Yes};
    EXPECT_EQ(runOnce(), RunOutcome::Updated);
    expectProgrammed(0);
}

TEST_F(RunFixture, DowngradeQuestionThatCannotBeShownDeclines) {
    useScenario("newer-firmware");
    EXPECT_EQ(runOnce(), RunOutcome::NotUpdated);  // no answers: NotShown
    EXPECT_FALSE(anyPageWritten(0));
}

TEST_F(RunFixture, PageFailingItsCrcStopsBeforeTheReset) {
    useScenario("crc-failure");
    EXPECT_EQ(runOnce(), RunOutcome::NotUpdated);
    EXPECT_EQ(events,
              concat(startLines, {"box: CRC Mismatch on Page ", notUpdatedLine, powerCycleLine}));
    EXPECT_FALSE(resetSent(0));
    EXPECT_NE(sim::deviceSignature(0), validationSignature);
}

TEST_F(RunFixture, ResetThatCannotBeSentStillReportsTheUpdate) {
    sim::BusConfig config;
    config.devices = {device(sim::Mode::Bootloader)};
    config.faults = {{sim::FaultKind::CallFails, sim::Operation::WriteBytes,
                      static_cast<int>(BootloaderCommand::ResetDevice), 1, 1}};
    useBus(config);
    EXPECT_EQ(runOnce(), RunOutcome::Updated);
    EXPECT_EQ(events, concat(startLines, {"box: Error Resetting Firmware", updatedLine,
                                          powerCycleLine}));
    expectProgrammed(0);
}

// Which device of two gets updated, by the order on the bus.
struct TwoDevices {
    const char* name;
    sim::Mode first;
    sim::Mode second;
    int updated;
    const char* output;
};

class TwoDeviceRun : public RunFixture, public ::testing::WithParamInterface<TwoDevices> {};

TEST_P(TwoDeviceRun, TheFirstUsableDeviceDecides) {
    const TwoDevices& param = GetParam();
    sim::BusConfig config;
    config.devices = {device(param.first), device(param.second)};
    useBus(config);
    EXPECT_EQ(runOnce(), RunOutcome::Updated);
    EXPECT_EQ(standardOutput, param.output);
    expectProgrammed(param.updated);
    EXPECT_FALSE(anyPageWritten(1 - param.updated));
    EXPECT_EQ(sim::deviceMode(1 - param.updated), param.updated == 0 ? param.second : param.first);
}

INSTANTIATE_TEST_SUITE_P(
    Order, TwoDeviceRun,
    ::testing::Values(
        TwoDevices{"ApplicationFirst", sim::Mode::Application, sim::Mode::Bootloader, 0,
                   "Bootload is enabled\nApplication Version: 1.0\nApplication Version: 1.2\n"},
        TwoDevices{"BootloaderFirst", sim::Mode::Bootloader, sim::Mode::Application, 0,
                   "Application Version: 1.0\nApplication Version: 1.2\n"}),
    [](const auto& testInfo) { return std::string(testInfo.param.name); });

TEST_F(RunFixture, UnknownFirstSerialHidesTheDevicesBehindIt) {
    sim::BusConfig config;
    config.devices = {device(sim::Mode::Application, "2012X"), device(sim::Mode::Bootloader)};
    useBus(config);
    EXPECT_EQ(runOnce(), RunOutcome::NoDevice);
    EXPECT_EQ(events, std::vector<std::string>{"box: Nothing connected!"});
    EXPECT_FALSE(anyPageWritten(1));
}

TEST_F(RunFixture, EmptySerialCountsAsApplicationMode) {
    sim::BusConfig config;
    config.devices = {device(sim::Mode::Application)};
    config.devices[0].applicationSerial = "";
    useBus(config);
    EXPECT_EQ(runOnce(), RunOutcome::Updated);
    EXPECT_EQ(standardOutput,
              "Bootload is enabled\nApplication Version: 1.0\nApplication Version: 1.2\n");
    expectProgrammed(0);
}

TEST_F(RunFixture, FailedOpenAfterListMatchStillTriesTheRequestAndCloses) {
    sim::BusConfig config;
    config.devices = {device(sim::Mode::Application)};
    config.faults = {{sim::FaultKind::CallFails, sim::Operation::OpenByIndex, -1, 1, 1}};
    useBus(config);
    // First discovery: the open fails, the request goes to no device; the
    // second discovery switches the device, too late for this run.
    EXPECT_EQ(runOnce(), RunOutcome::NotUpdated);
    EXPECT_EQ(events, concat({"box: Unable to open handle to device!"},
                             concat(startLines, {notUpdatedLine, powerCycleLine})));
    EXPECT_EQ(standardOutput, "1 0 Bootload is enabled\n");
    EXPECT_EQ(sim::openHandleCount(), 0u);
}

TEST_F(RunFixture, UnreadableSerialNeverSelectsADevice) {
    sim::BusConfig config;
    config.devices = {device(sim::Mode::Bootloader)};
    // Discovery reads the serial twice, the open a third time.
    config.faults = {{sim::FaultKind::CallFails, sim::Operation::GetProductString, -1, 3, 1}};
    useBus(config);
    EXPECT_EQ(runOnce(), RunOutcome::NotUpdated);
    EXPECT_EQ(events, concat(startLines, {"box: Error retrieving serial string!",
                                          "box: The device code in the hex file does not match "
                                          "the selected device!",
                                          notUpdatedLine, powerCycleLine}));
    EXPECT_FALSE(anyPageWritten(0));
}

// A device whose serial cannot be read is no "no device" when the
// platform says it is there but may not be opened.
TEST_F(RunFixture, ADeviceThePlatformMayNotOpenIsReportedAsSuch) {
    const auto serialReadsFail = [](unsigned from, unsigned repeat) {
        return std::vector<sim::Fault>{
            {sim::FaultKind::CallFails, sim::Operation::GetProductString, -1, from, repeat}};
    };
    struct Case {
        const char* name;
        std::vector<sim::Fault> faults;
        const char* problem;
        RunOutcome outcome;
        std::vector<std::string> events;
    };
    const std::string box = "box: may not open";
    const std::vector<Case> cases = {
        {"denied from the start", serialReadsFail(1, 0), "may not open",
         RunOutcome::NotAccessible, {box}},
        {"unreadable, no reason known", serialReadsFail(1, 0), "", RunOutcome::NoDevice,
         {"box: Error finding the selected device!"}},
        // The second discovery meets a device it may not open.
        {"denied after the switch", serialReadsFail(2, 1), "may not open",
         RunOutcome::NotAccessible, concat(startLines, {box, notUpdatedLine, powerCycleLine})},
        // A readable device never asks the platform.
        {"readable", {}, "may not open", RunOutcome::Updated,
         concat(startLines, {updatedLine, powerCycleLine})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        sim::BusConfig config;
        config.devices = {device(sim::Mode::Bootloader)};
        config.faults = c.faults;
        useBus(config);
        events.clear();
        const std::string problem = c.problem;
        services().deviceAccessProblem = [problem] { return problem; };
        EXPECT_EQ(runOnce(), c.outcome);
        EXPECT_EQ(events, c.events);
    }
}

TEST_F(RunFixture, TwoRunsInARowGiveTheSameResult) {
    useScenario("bootloader");
    EXPECT_EQ(runOnce(), RunOutcome::Updated);
    const FlashImage first = sim::deviceFlash(0);
    // The reset device restarts its new firmware; the next run switches it again.
    services().clock.sleepMilliseconds(modeSwitchPauseMilliseconds);
    EXPECT_EQ(runOnce(), RunOutcome::Updated);
    EXPECT_EQ(sim::deviceFlash(0), first);
}

}  // namespace
}  // namespace tavrix::testing
