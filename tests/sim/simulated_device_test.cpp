// The simulated device: programming through the real bootloader commands,
// the flash interlock, leaving and rejoining the bus, and reset.
#include <gtest/gtest.h>

#include <cstring>
#include <optional>
#include <string>

#include "device/bootloader_commands.h"
#include "device/crc16.h"
#include "device/locked_calls.h"
#include "device/reply_wait.h"
#include "device/services.h"
#include "tests/sim/bus_fixture.h"

namespace tavrix::test {
namespace {

using sim::Mode;

// Erasing this page also clears the validation signature, so the tests below use it to make a unit
// lose its valid application.
constexpr uint8_t signaturePage = 0x7C;  // device code 0x84

// The buffer starts full of 'x' with no zero byte, so the result is right only if the library
// writes its own terminator. A failed call yields a marker text, which shows up readably in a
// failed comparison.
std::string serialAt(uint32_t index, uint32_t option = serialStringOption) {
    char buffer[deviceStringSize];
    std::memset(buffer, 'x', sizeof buffer);
    if (lockedGetProductString(index, buffer, option) != statusOk) return "<failed>";
    return buffer;
}

// A failed call gives 0xFFFFFFFF, so it cannot be mistaken for an empty bus, which gives 0.
uint32_t deviceCount() {
    uint32_t count = 0;
    return lockedCountDevices(&count) == statusOk ? count : 0xFFFFFFFF;
}

// Also used with page + 1 as the exclusive end of a page. The cast comes before the
// multiplication, so the product is computed in std::size_t.
std::size_t pageStart(unsigned page) { return static_cast<std::size_t>(page) * pageSize; }

TEST_F(BusTest, ProgramsAndReportsPagesThroughTheBootloaderCommands) {
    openFirstDevice();
    // The low byte alone would repeat every 256 addresses and hide data that landed in the wrong
    // block. With the high byte mixed in, address 0x0005 holds 0x05 but 0x0105 holds 0x04.
    for (std::size_t i = 0; i < job.flashImage.size(); ++i)
        job.flashImage[i] = static_cast<uint8_t>(i ^ (i >> 8));
    // The identity bytes replace the pattern before anything is written, because the same image
    // later supplies the expected CRCs and the expected flash content.
    const std::size_t identity = pageStart(signaturePage);
    job.flashImage[identity + identityDeviceCodeOffset] = 0x84;
    job.flashImage[identity + identityVersionMajorOffset] = 1;
    job.flashImage[identity + identityVersionMinorOffset] = 2;

    // The keys have to come first: without them the device refuses both erase and write.
    ASSERT_TRUE(SetFlashKeys(job, flashKeyFirst, flashKeySecond));
    ASSERT_TRUE(ErasePage(job, signaturePage));
    EXPECT_EQ(sim::deviceSignature(0), 0xFFFF);  // erasing the page erased its signature
    // Both elements are uint8_t because a braced list in a range-for needs one common type.
    for (uint8_t page : {uint8_t{9}, signaturePage}) {
        uint32_t crc = 0;
        ASSERT_TRUE(WritePage(job, job.flashImage, page, crc));
        EXPECT_EQ(crc, crc16Kermit(job.flashImage.data() + pageStart(page), pageSize));
    }
    // The erase above left the signature at 0xFFFF; this puts the valid value back, which
    // readDeviceInfo then reports.
    ASSERT_TRUE(WriteSignature(job));
    ASSERT_TRUE(readDeviceInfo(job));
    ASSERT_TRUE(SetFlashKeys(job, 0, 0));

    EXPECT_EQ(job.info.signature, validationSignature);
    EXPECT_EQ(job.info.appVersionMajor, 1);
    EXPECT_EQ(job.info.appVersionMinor, 2);
    EXPECT_EQ(job.info.deviceCode, 0x84);
    EXPECT_EQ(job.info.prefix, (std::array<uint8_t, 4>{'T', 'V', 'B', 'L'}));
    EXPECT_FALSE(sim::deviceFlashKeysSet(0));
    // The whole flash is compared, not just the two written pages, so a write that strays into
    // another page fails here. The assertion stops at the first wrong address instead of reporting
    // thousands.
    const FlashImage flash = sim::deviceFlash(0);
    for (unsigned page = 0; page < pageCount; ++page) {
        const bool written = page == 9 || page == signaturePage;
        for (std::size_t i = pageStart(page); i < pageStart(page + 1); ++i)
            ASSERT_EQ(flash[i], written ? job.flashImage[i] : 0xFF) << "address " << i;
    }
    EXPECT_TRUE(warnings.empty());
}

TEST_F(BusTest, FlashKeysAndTheBootloaderPagesGuardEraseAndWrite) {
    openFirstDevice();
    // Snapshot for the comparison at the end: a refused command must fail and also leave the flash
    // as it was.
    const FlashImage before = sim::deviceFlash(0);
    EXPECT_FALSE(ErasePage(job, 20));
    EXPECT_FALSE(WriteSignature(job));

    ASSERT_TRUE(SetFlashKeys(job, flashKeyFirst, flashKeySecond));
    // The right keys are set at this point, so the refusal can come only from the page number.
    EXPECT_FALSE(ErasePage(job, firstApplicationPage - 1));  // the bootloader's own
    ASSERT_TRUE(SetFlashKeys(job, 0, 0));                     // any other pair locks again
    EXPECT_FALSE(ErasePage(job, 20));
    uint32_t crc = 0;
    EXPECT_FALSE(WritePage(job, job.flashImage, 20, crc));

    EXPECT_EQ(sim::deviceFlash(0), before);
    EXPECT_EQ(sim::deviceSignature(0), validationSignature);
}

TEST_F(BusTest, WritingOnlyClearsBitsUntilThePageIsErased) {
    openFirstDevice();
    ASSERT_TRUE(SetFlashKeys(job, flashKeyFirst, flashKeySecond));
    // The block requests below carry no page number, so the page is selected first. They are sent
    // raw rather than through WritePage so that the same block can be written twice with different
    // data.
    ASSERT_TRUE(SetPage(job, 20));
    // Two header bytes, the command and the block number, are followed by data. Block 0 starts at
    // the first byte of the page, which is the byte checked at the end.
    std::vector<uint8_t> block(writeBlockRequestSize, 0xF0);
    block[0] = static_cast<uint8_t>(BootloaderCommand::WriteBlock);
    block[1] = 0;
    uint8_t status[2];
    ASSERT_EQ(transact(job.deviceHandle, block.data(), static_cast<uint32_t>(block.size()), status,
                       2),
              TransactionResult::Replied);
    // Starts after the header, so the second request goes to the same block with new data and no
    // erase in between.
    std::fill(block.begin() + 2, block.end(), uint8_t{0x3C});
    ASSERT_EQ(transact(job.deviceHandle, block.data(), static_cast<uint32_t>(block.size()), status,
                       2),
              TransactionResult::Replied);
    // 0xF0 & 0x3C = 0x30: a bit stays set only if both writes had it set. A plain overwrite would
    // leave 0x3C.
    EXPECT_EQ(sim::deviceFlash(0)[pageStart(20)], 0x30);
}

class ModeSwitchTest : public BusTest {
protected:
    // Device 0 in application mode, device 1 another bootloader-mode device.
    void SetUp() override {
        BusTest::SetUp();
        sim::BusConfig config = busWith(Mode::Application);
        sim::DeviceConfig other;
        other.mode = Mode::Bootloader;
        // A serial of its own lets serialAt tell which device answers at index 0 once the indices
        // move.
        other.bootloaderSerial = "other~";
        config.devices.push_back(other);
        setUpAndOpen(config);
    }

    // True means the bus accepted the bytes; it says nothing about whether the device reacts to
    // them.
    bool writeRequest(const std::vector<uint8_t>& request) {
        return lockedWriteBytes(job.deviceHandle, request.data(),
                                static_cast<uint32_t>(request.size())) == statusOk;
    }
};

TEST_F(ModeSwitchTest, TheApplicationAnswersOnlyTheEnterBootloaderRequest) {
    EXPECT_EQ(serialAt(0), applicationSerial);
    EXPECT_EQ(serialAt(0, productStringOption), "Tavrix Device");
    auto request = makeEnterBootloaderRequest();
    std::vector<uint8_t> almost(request.begin(), request.end());
    // One changed byte is enough for the request to be ignored, so the application has to compare
    // it in full up to this position.
    almost[31] = 1;
    ASSERT_TRUE(writeRequest(almost));
    // This single byte is the info request that a bootloader-mode device answers.
    ASSERT_TRUE(writeRequest({0x00}));
    // Well past the 1 ms in which an answer would come and the 10 ms after which the device would
    // leave, so silence and presence here mean that both requests were ignored.
    services().clock.sleepMilliseconds(50);
    EXPECT_EQ(sim::queuedBytes(0), 0u);
    EXPECT_TRUE(sim::devicePresent(0));
}

TEST_F(ModeSwitchTest, LeavesTheBusAndReturnsAsBootloaderAtTheSamePosition) {
    const auto request = makeEnterBootloaderRequest();
    ASSERT_TRUE(writeRequest({request.begin(), request.end()}));
    EXPECT_EQ(waitForReply(job.deviceHandle, 1), WaitOutcome::Ready);

    // However late the host comes back to it, the answer is still there:
    // the firmware hands over only once the host has collected it.
    services().clock.sleepMilliseconds(500);
    uint32_t queued = 0;
    ASSERT_EQ(lockedCheckReceiveQueue(job.deviceHandle, &queued), statusOk);
    EXPECT_EQ(queued, 1u);
    uint8_t answer = 0xFF;
    ASSERT_EQ(lockedReadBytes(job.deviceHandle, &answer, 1), statusOk);
    EXPECT_EQ(answer, 0x00);

    // No time passes between the read and this check: collecting the byte is itself what makes the
    // device leave. The sim functions number devices by their place in the configuration, whereas
    // library indices count only those present, so 0 means different devices here and two lines
    // below.
    EXPECT_FALSE(sim::devicePresent(0));
    EXPECT_EQ(deviceCount(), 1u);
    EXPECT_EQ(serialAt(0), "other~");  // indices shift while it is away
    // The handle of a departed device fails for queue checks but must still be closed, or the
    // handle count at the end would be 2.
    EXPECT_NE(lockedCheckReceiveQueue(job.deviceHandle, &queued), statusOk);
    EXPECT_EQ(lockedCloseHandle(job.deviceHandle), statusOk);

    services().clock.sleepMilliseconds(500);
    EXPECT_EQ(deviceCount(), 2u);
    EXPECT_EQ(serialAt(0), bootloaderSerial);
    EXPECT_EQ(sim::deviceMode(0), Mode::Bootloader);
    openFirstDevice();
    ASSERT_TRUE(readDeviceInfo(job));
    EXPECT_EQ(job.info.appVersionMajor, 1);
    EXPECT_EQ(sim::openHandleCount(), 1u);
}

// When the host lets go of the answer, or never gets one, the device leaves
// on its own schedule: 10 ms after the request, or at the latest 1 s after that.
struct DepartureCase {
    const char* name;
    // Empty means the answer is delivered normally.
    std::optional<sim::FaultKind> answerFault;
    // Closes the handle once the answer has arrived, without reading it.
    bool closeAfterWait;
    // Both times count from the request and lie 1 ms apart, which pins the departure to a single
    // millisecond. For an answer nobody collects that is 10 + 1000 = 1010 ms.
    uint32_t stillPresentAtMilliseconds;
    uint32_t goneAtMilliseconds;
};

class DepartureTest : public BusTest, public ::testing::WithParamInterface<DepartureCase> {};

TEST_P(DepartureTest, LeavesWhenTheAnswerIsCollectedOrOnItsOwnSchedule) {
    const DepartureCase& c = GetParam();
    sim::BusConfig config = busWith(Mode::Application);
    config.devices[0].rebootDelayMilliseconds = std::nullopt;  // gone stays gone
    if (c.answerFault) config.faults = {fault(*c.answerFault, sim::Operation::WriteBytes)};
    setUpAndOpen(config);
    const auto request = makeEnterBootloaderRequest();
    ASSERT_EQ(lockedWriteBytes(job.deviceHandle, request.data(), enterBootloaderRequestSize),
              statusOk);
    const uint32_t start = tickCount();
    if (c.closeAfterWait) {
        EXPECT_EQ(waitForReply(job.deviceHandle, 1), WaitOutcome::Ready);
        EXPECT_EQ(lockedCloseHandle(job.deviceHandle), statusOk);
    }
    // Waiting for the answer may already have used some virtual time, so only the rest is slept:
    // after 1 ms of waiting, 9 - 1 = 8 ms. The difference is unsigned, so the elapsed time must
    // not exceed the target.
    services().clock.sleepMilliseconds(c.stillPresentAtMilliseconds - (tickCount() - start));
    EXPECT_TRUE(sim::devicePresent(0));
    services().clock.sleepMilliseconds(c.goneAtMilliseconds - (tickCount() - start));
    EXPECT_FALSE(sim::devicePresent(0));
}

INSTANTIATE_TEST_SUITE_P(
    Answers, DepartureTest,
    ::testing::Values(DepartureCase{"ClosedUnread", std::nullopt, true, 9, 10},
                      DepartureCase{"NeverCollected", std::nullopt, false, 1009, 1010},
                      DepartureCase{"NeverSent", sim::FaultKind::ReplyNeverComes, false, 9, 10}),
    [](const auto& param) { return std::string(param.param.name); });

// In real time a busy machine may hold the host back for any length of
// time: the unread answer waits for it, bounded by calls, never by the clock.
TEST_F(BusTest, InRealTimeAnUnreadAnswerOutlastsAnyDelayAndEndsAfterItsCalls) {
    sim::BusConfig config = busWith(Mode::Application);
    config.timeMode = sim::TimeMode::Real;
    config.devices[0].rebootDelayMilliseconds = std::nullopt;  // gone stays gone
    config.timing.busLeaveMicroseconds = 1000;
    config.timing.answerHoldMicroseconds = 1000;  // a time bound, were there one, long past
    config.timing.answerHoldCalls = 4;
    setUpAndOpen(config);
    const auto request = makeEnterBootloaderRequest();
    ASSERT_EQ(lockedWriteBytes(job.deviceHandle, request.data(), enterBootloaderRequestSize),
              statusOk);
    services().clock.sleepMilliseconds(50);  // longer only makes the case stronger

    uint32_t queued = 0;
    ASSERT_EQ(lockedCheckReceiveQueue(job.deviceHandle, &queued), statusOk);
    EXPECT_EQ(queued, 1u);
    // Only the calls matter, not the counts they return. Eight is twice the configured hold of 4,
    // so the hold runs out inside this loop.
    for (int call = 0; call < 8; ++call) deviceCount();
    EXPECT_FALSE(sim::devicePresent(0));
}

TEST_F(BusTest, ADeviceWithoutRebootDelayNeverReturns) {
    sim::BusConfig config = busWith(Mode::Application);
    config.devices[0].rebootDelayMilliseconds = std::nullopt;
    setUpAndOpen(config);
    const auto request = makeEnterBootloaderRequest();
    ASSERT_EQ(lockedWriteBytes(job.deviceHandle, request.data(), enterBootloaderRequestSize),
              statusOk);
    // A minute of virtual time, far beyond the 500 ms within which a rebooting device is back in
    // the other tests.
    services().clock.sleepMilliseconds(60000);
    EXPECT_EQ(deviceCount(), 0u);
}

struct ResetCase {
    const char* name;
    bool eraseSignaturePage;
    Mode returnsIn;
    const char* serial;
};

class ResetTest : public BusTest, public ::testing::WithParamInterface<ResetCase> {};

TEST_P(ResetTest, ReturnsInApplicationModeOnlyWithAValidSignature) {
    const ResetCase& c = GetParam();
    openFirstDevice();
    if (c.eraseSignaturePage) {
        ASSERT_TRUE(SetFlashKeys(job, flashKeyFirst, flashKeySecond));
        ASSERT_TRUE(ErasePage(job, signaturePage));
    }
    ResetDevice(job);
    EXPECT_EQ(sim::resetCount(0), 1u);
    // The two sleeps add up to 500 ms after the reset: the device must be off the bus at 10 ms and
    // back by the end.
    services().clock.sleepMilliseconds(10);
    EXPECT_EQ(deviceCount(), 0u);
    services().clock.sleepMilliseconds(490);
    EXPECT_EQ(deviceCount(), 1u);
    EXPECT_EQ(sim::deviceMode(0), c.returnsIn);
    EXPECT_EQ(serialAt(0), c.serial);
    // In the Erased case the keys were set before the reset, so this shows that a restart locks
    // the flash again.
    EXPECT_FALSE(sim::deviceFlashKeysSet(0));
}

INSTANTIATE_TEST_SUITE_P(
    Signature, ResetTest,
    ::testing::Values(ResetCase{"Valid", false, Mode::Application, applicationSerial},
                      ResetCase{"Erased", true, Mode::Bootloader, bootloaderSerial}),
    [](const auto& param) { return std::string(param.param.name); });

TEST_F(BusTest, UnreadBytesStayQueuedUntilReadOrFlushed) {
    openFirstDevice();
    const uint8_t getInfo[] = {0x00};
    ASSERT_EQ(lockedWriteBytes(job.deviceHandle, getInfo, 1), statusOk);
    ASSERT_EQ(lockedWriteBytes(job.deviceHandle, getInfo, 1), statusOk);
    services().clock.sleepMilliseconds(2);
    // The second reply is appended to the first, since nothing has been read yet.
    ASSERT_EQ(sim::queuedBytes(0), 2 * infoReplySize);

    // One byte larger than what is queued, so the first read asks for more than there is and has
    // to fail.
    uint8_t buffer[2 * infoReplySize + 1];
    EXPECT_NE(lockedReadBytes(job.deviceHandle, buffer, sizeof buffer), statusOk);
    EXPECT_EQ(sim::queuedBytes(0), 2 * infoReplySize);  // a failed read takes nothing
    ASSERT_EQ(lockedReadBytes(job.deviceHandle, buffer, 3), statusOk);
    EXPECT_EQ(sim::queuedBytes(0), 2 * infoReplySize - 3);
    ASSERT_EQ(lockedFlushBuffers(job.deviceHandle), statusOk);
    EXPECT_EQ(sim::queuedBytes(0), 0u);
}

}  // namespace
}  // namespace tavrix::test
