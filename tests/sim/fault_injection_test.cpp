// Every kind of injected fault has its effect, on the call it is aimed at.
#include <gtest/gtest.h>

#include "device/bootloader_commands.h"
#include "device/locked_calls.h"
#include "tests/sim/bus_fixture.h"

namespace tavrix::test {
namespace {

using sim::FaultKind;
using sim::Operation;

const int setFlashKeys = commandOf(BootloaderCommand::SetFlashKeys);
const uint8_t keysRequest[] = {static_cast<uint8_t>(BootloaderCommand::SetFlashKeys),
                               flashKeyFirst, flashKeySecond};

class FaultTest : public BusTest {
protected:
    void openWith(std::vector<sim::Fault> faults) {
        sim::BusConfig config = busWith(sim::Mode::Bootloader);
        config.faults = std::move(faults);
        setUpAndOpen(config);
    }
    DeviceStatus sendKeys() { return lockedWriteBytes(job.deviceHandle, keysRequest, 3); }
    DeviceStatus check() {
        uint32_t queued = 0;
        return lockedCheckReceiveQueue(job.deviceHandle, &queued);
    }
};

TEST_F(FaultTest, CallFailsHitsTheNthMatchingCallAndRepeats) {
    openWith({fault(FaultKind::CallFails, Operation::CheckReceiveQueue, -1, 2, 2),
              fault(FaultKind::CallFails, Operation::CountDevices, -1, 2, 0)});
    std::vector<bool> checks;
    for (int i = 0; i < 5; ++i) checks.push_back(check() == statusOk);
    EXPECT_EQ(checks, (std::vector<bool>{true, false, false, true, true}));
    uint32_t count = 0;
    EXPECT_EQ(lockedCountDevices(&count), statusOk);
    EXPECT_NE(lockedCountDevices(&count), statusOk);
    EXPECT_NE(lockedCountDevices(&count), statusOk);  // repeat 0: from then on
}

TEST_F(FaultTest, AFailedWriteDoesNotReachTheDevice) {
    openWith({fault(FaultKind::CallFails, Operation::WriteBytes)});
    EXPECT_NE(sendKeys(), statusOk);
    EXPECT_TRUE(sim::requestsTo(0).empty());
    EXPECT_FALSE(sim::deviceFlashKeysSet(0));
    EXPECT_EQ(sendKeys(), statusOk);
    EXPECT_TRUE(sim::deviceFlashKeysSet(0));
}

TEST_F(FaultTest, QueueChecksAndReadsBelongToTheLastRequest) {
    openWith({fault(FaultKind::CallFails, std::nullopt, setFlashKeys, 2)});
    DeviceInfo info;
    EXPECT_TRUE(GetInfo(job, info));  // none of its calls count
    // The keys' write is the first matching call, its first queue check the second.
    EXPECT_FALSE(SetFlashKeys(job, flashKeyFirst, flashKeySecond));
    EXPECT_TRUE(sim::deviceFlashKeysSet(0));
}

TEST_F(FaultTest, AReplyThatNeverComesLeavesTheRequestCarriedOut) {
    openWith({fault(FaultKind::ReplyNeverComes, Operation::WriteBytes)});
    ASSERT_EQ(sendKeys(), statusOk);
    services().clock.sleepMilliseconds(10000);
    EXPECT_EQ(sim::queuedBytes(0), 0u);
    EXPECT_TRUE(sim::deviceFlashKeysSet(0));
}

TEST_F(FaultTest, ALateReplyArrivesAfterItsDelayAndHoldsBackTheNext) {
    openWith({fault(FaultKind::ReplyLate, Operation::WriteBytes)});
    ASSERT_EQ(sendKeys(), statusOk);
    ASSERT_EQ(sendKeys(), statusOk);
    services().clock.sleepMilliseconds(149);
    EXPECT_EQ(sim::queuedBytes(0), 0u);
    services().clock.sleepMilliseconds(1);
    EXPECT_EQ(sim::queuedBytes(0), 2u);
}

TEST_F(FaultTest, ABadStatusRefusesTheRequest) {
    openWith({fault(FaultKind::BadStatus, Operation::WriteBytes)});
    EXPECT_FALSE(SetFlashKeys(job, flashKeyFirst, flashKeySecond));
    EXPECT_FALSE(sim::deviceFlashKeysSet(0));
    EXPECT_TRUE(SetFlashKeys(job, flashKeyFirst, flashKeySecond));
}

TEST_F(FaultTest, WrongCrcMatchesOnlyTheReplyThatCarriesTheCrc) {
    openWith({fault(FaultKind::WrongCrc, std::nullopt)});
    ASSERT_TRUE(SetFlashKeys(job, flashKeyFirst, flashKeySecond));
    job.flashImage.fill(0);  // a zero page has CRC 0
    uint32_t crc = 0;
    ASSERT_TRUE(WritePage(job, job.flashImage, 9, crc));
    EXPECT_EQ(crc, 1u);
    ASSERT_TRUE(WritePage(job, job.flashImage, 10, crc));
    EXPECT_EQ(crc, 0u);
}

TEST_F(FaultTest, AnUnpluggedDeviceFailsEveryLaterCallAndLeavesTheBus) {
    openWith({fault(FaultKind::Unplugged, Operation::ReadBytes)});
    DeviceInfo info;
    EXPECT_FALSE(GetInfo(job, info));
    EXPECT_EQ(warnings, std::vector<std::string>{"Error Reading Data"});
    EXPECT_FALSE(sim::devicePresent(0));
    EXPECT_NE(sendKeys(), statusOk);
    EXPECT_NE(check(), statusOk);
    EXPECT_NE(lockedFlushBuffers(job.deviceHandle), statusOk);
    EXPECT_NE(lockedCloseHandle(job.deviceHandle), statusOk);
    EXPECT_EQ(sim::openHandleCount(), 0u);  // the close gave the handle up all the same
    uint32_t count = 1;
    ASSERT_EQ(lockedCountDevices(&count), statusOk);
    EXPECT_EQ(count, 0u);
    services().clock.sleepMilliseconds(60000);
    ASSERT_EQ(lockedCountDevices(&count), statusOk);
    EXPECT_EQ(count, 0u);
}

// Power lost, or the device plugged in again: it comes back with its flash
// as it was, in the mode its signature dictates, and old handles stay dead.
struct ComebackCase {
    const char* name;
    FaultKind kind;
    bool eraseSignaturePage;
    sim::Mode returnsIn;
};

class ComebackTest : public FaultTest, public ::testing::WithParamInterface<ComebackCase> {};

TEST_P(ComebackTest, ReturnsWithItsFlashInTheModeItsSignatureDictates) {
    const ComebackCase& c = GetParam();
    // The cut hits the first write after the set-up's (keys, select, erase, keys).
    const unsigned cutWrite = c.eraseSignaturePage ? 5 : 2;
    openWith({fault(c.kind, Operation::WriteBytes, -1, cutWrite)});
    ASSERT_TRUE(SetFlashKeys(job, flashKeyFirst, flashKeySecond));
    if (c.eraseSignaturePage) {
        ASSERT_TRUE(ErasePage(job, 0x7C));
        ASSERT_TRUE(SetFlashKeys(job, 0, 0));
    }
    const FlashImage flash = sim::deviceFlash(0);
    const uint16_t signature = sim::deviceSignature(0);
    EXPECT_NE(sendKeys(), statusOk);  // the cut
    EXPECT_FALSE(sim::devicePresent(0));

    if (c.kind == FaultKind::Unplugged) {
        services().clock.sleepMilliseconds(60000);
        EXPECT_FALSE(sim::devicePresent(0));
        sim::plugIn(0);
    } else {
        services().clock.sleepMilliseconds(499);
        EXPECT_FALSE(sim::devicePresent(0));
        services().clock.sleepMilliseconds(1);
    }
    EXPECT_TRUE(sim::devicePresent(0));
    EXPECT_EQ(sim::deviceMode(0), c.returnsIn);
    EXPECT_EQ(sim::deviceFlash(0), flash);
    EXPECT_EQ(sim::deviceSignature(0), signature);
    EXPECT_FALSE(sim::deviceFlashKeysSet(0));
    EXPECT_NE(sendKeys(), statusOk);  // the handle died with the cut
    DeviceHandle fresh = noDevice;
    EXPECT_EQ(lockedOpenByIndex(0, &fresh), statusOk);
}

INSTANTIATE_TEST_SUITE_P(
    Cuts, ComebackTest,
    ::testing::Values(ComebackCase{"PowerLostOverValidFirmware", FaultKind::PowerLost, false,
                                   sim::Mode::Application},
                      ComebackCase{"PowerLostWithoutSignature", FaultKind::PowerLost, true,
                                   sim::Mode::Bootloader},
                      ComebackCase{"PluggedInWithoutSignature", FaultKind::Unplugged, true,
                                   sim::Mode::Bootloader}),
    [](const auto& param) { return std::string(param.param.name); });

}  // namespace
}  // namespace tavrix::test
