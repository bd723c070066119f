// The bounded reply wait and the transaction built on it, against the
// simulated device in virtual time.
#include <gtest/gtest.h>

#include "device/bootloader_commands.h"
#include "device/locked_calls.h"
#include "device/reply_wait.h"
#include "tests/sim/bus_fixture.h"

namespace tavrix::test {
namespace {

using sim::FaultKind;
using sim::Operation;

const uint8_t getInfoRequest[] = {static_cast<uint8_t>(BootloaderCommand::GetInfo)};

class ReplyWaitTest : public BusTest {
protected:
    void sendGetInfo() {
        ASSERT_EQ(lockedWriteBytes(job.deviceHandle, getInfoRequest, sizeof getInfoRequest),
                  statusOk);
    }
};

TEST_F(ReplyWaitTest, ReadyAtTheFirstCheckWhenTheReplyIsThere) {
    sim::BusConfig config = busWith(sim::Mode::Bootloader);
    config.timing.roundTripMicroseconds = 0;
    setUpAndOpen(config);
    sendGetInfo();
    const std::size_t mark = sim::callRecords().size();

    EXPECT_EQ(waitForReply(job.deviceHandle, infoReplySize), WaitOutcome::Ready);
    const auto calls = callsFrom(mark);
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].operation, Operation::CheckReceiveQueue);
}

TEST_F(ReplyWaitTest, ReadsExactlyTheAwaitedBytesAndLeavesTheRestQueued) {
    setUpAndOpen(busWith(sim::Mode::Bootloader));
    sendGetInfo();
    uint8_t prefix[4] = {};
    ASSERT_EQ(awaitReply(job.deviceHandle, prefix, sizeof prefix), TransactionResult::Replied);
    EXPECT_EQ(prefix[0], 'T');
    EXPECT_EQ(sim::queuedBytes(0), infoReplySize - 4);
}

TEST_F(ReplyWaitTest, QueueErrorAfterSuccessfulChecks) {
    sim::BusConfig config = busWith(sim::Mode::Bootloader);
    config.faults = {fault(FaultKind::ReplyNeverComes, Operation::WriteBytes),
                     fault(FaultKind::CallFails, Operation::CheckReceiveQueue, -1, 3)};
    setUpAndOpen(config);
    sendGetInfo();
    const std::size_t mark = sim::callRecords().size();

    uint8_t reply[infoReplySize];
    EXPECT_EQ(awaitReply(job.deviceHandle, reply, sizeof reply), TransactionResult::Failed);
    const auto calls = callsFrom(mark);
    EXPECT_EQ(countOf(calls, Operation::CheckReceiveQueue), 3u);
    EXPECT_EQ(countOf(calls, Operation::ReadBytes), 0u);
}

TEST_F(ReplyWaitTest, TimesOutAfter100MillisecondsWithoutReading) {
    sim::BusConfig config = busWith(sim::Mode::Bootloader);
    config.faults = {fault(FaultKind::ReplyNeverComes, Operation::WriteBytes)};
    setUpAndOpen(config);
    sendGetInfo();
    const std::size_t mark = sim::callRecords().size();
    const uint32_t start = tickCount();

    uint8_t reply[infoReplySize];
    EXPECT_EQ(awaitReply(job.deviceHandle, reply, sizeof reply), TransactionResult::NoReply);
    EXPECT_EQ(tickCount() - start, replyTimeoutMilliseconds);
    const auto calls = callsFrom(mark);
    // Polled without sleeping, and no check once the time was up.
    EXPECT_EQ(countOf(calls, Operation::CheckReceiveQueue),
              replyTimeoutMilliseconds * 1000 / config.timing.pollCostMicroseconds);
    EXPECT_EQ(countOf(calls, Operation::ReadBytes), 0u);
}

struct WrapCase {
    const char* name;
    uint32_t startTick;
    uint32_t replyAfterMilliseconds;  // 0: never
    WaitOutcome expected;
};

class TickWrapTest : public ReplyWaitTest, public ::testing::WithParamInterface<WrapCase> {};

TEST_P(TickWrapTest, WaitsTheFull100MillisecondsAcrossTheWrap) {
    const WrapCase& c = GetParam();
    sim::BusConfig config = busWith(sim::Mode::Bootloader);
    config.startTickMilliseconds = c.startTick;
    if (c.replyAfterMilliseconds == 0) {
        config.faults = {fault(FaultKind::ReplyNeverComes, Operation::WriteBytes)};
    } else {
        config.timing.lateReplyMicroseconds = c.replyAfterMilliseconds * 1000;
        config.faults = {fault(FaultKind::ReplyLate, Operation::WriteBytes)};
    }
    setUpAndOpen(config);
    sendGetInfo();
    const uint32_t start = tickCount();
    EXPECT_EQ(waitForReply(job.deviceHandle, infoReplySize), c.expected);
    const uint32_t elapsed = tickCount() - start;
    if (c.expected == WaitOutcome::TimedOut)
        EXPECT_EQ(elapsed, replyTimeoutMilliseconds);
    else
        EXPECT_EQ(elapsed, c.replyAfterMilliseconds);
}

INSTANTIATE_TEST_SUITE_P(
    Wrap, TickWrapTest,
    ::testing::Values(WrapCase{"NoReplyWrapMidway", 0xFFFFFFFFu - 49, 0, WaitOutcome::TimedOut},
                      WrapCase{"NoReplyWrapAtStart", 0xFFFFFFFFu, 0, WaitOutcome::TimedOut},
                      WrapCase{"ReplyAfterTheWrap", 0xFFFFFFFFu - 9, 60, WaitOutcome::Ready},
                      WrapCase{"ReplyJustInTime", 0xFFFFFFFFu - 98, 99, WaitOutcome::Ready}),
    [](const auto& param) { return std::string(param.param.name); });

TEST_F(ReplyWaitTest, ALateReplyIsTakenByTheNextTransaction) {
    sim::BusConfig config = busWith(sim::Mode::Bootloader);
    // SetPage for a page the device does not have: refused, and late.
    config.faults = {fault(FaultKind::ReplyLate, Operation::WriteBytes,
                           commandOf(BootloaderCommand::SetPage))};
    setUpAndOpen(config);

    EXPECT_FALSE(SetPage(job, 200));  // its refusal missed the wait: unconfirmed
    // The keys are accepted by the device, but the command reads the late refusal.
    EXPECT_FALSE(SetFlashKeys(job, flashKeyFirst, flashKeySecond));
    EXPECT_TRUE(sim::deviceFlashKeysSet(0));
    EXPECT_EQ(sim::queuedBytes(0), 1u);  // the keys' own status byte
}

TEST_F(ReplyWaitTest, AFailedWriteMakesNoQueueCheckOrRead) {
    sim::BusConfig config = busWith(sim::Mode::Bootloader);
    config.faults = {fault(FaultKind::CallFails, Operation::WriteBytes)};
    setUpAndOpen(config);
    const std::size_t mark = sim::callRecords().size();

    uint8_t reply[infoReplySize];
    EXPECT_EQ(transact(job.deviceHandle, getInfoRequest, sizeof getInfoRequest, reply,
                       sizeof reply),
              TransactionResult::Failed);
    const auto calls = callsFrom(mark);
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].operation, Operation::WriteBytes);
}

}  // namespace
}  // namespace tavrix::test
