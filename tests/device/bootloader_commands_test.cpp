// The bootloader commands against the simulated device: what goes on the
// wire and how each reply is judged.
#include <gtest/gtest.h>

#include <functional>

#include "device/bootloader_commands.h"
#include "device/crc16.h"
#include "device/locked_calls.h"
#include "tests/sim/bus_fixture.h"

namespace tavrix::test {
namespace {

using sim::FaultKind;
using sim::Operation;

constexpr uint8_t anyPage = 0x2A;

struct CommandCase {
    const char* name;
    BootloaderCommand command;
    std::vector<uint8_t> request;
    bool needsFlashKeys;
    std::function<bool(UpdateJob&)> run;
};

const CommandCase commandCases[] = {
    {"GetInfo", BootloaderCommand::GetInfo, {0x00}, false,
     [](UpdateJob& job) {
         DeviceInfo info;
         return GetInfo(job, info);
     }},
    {"SetPage", BootloaderCommand::SetPage, {0x01, anyPage}, false,
     [](UpdateJob& job) { return SetPage(job, anyPage); }},
    {"ErasePage", BootloaderCommand::ErasePage, {0x02}, true,
     [](UpdateJob& job) { return ErasePage(job, anyPage); }},
    {"SetFlashKeys", BootloaderCommand::SetFlashKeys, {0x06, flashKeyFirst, flashKeySecond}, false,
     [](UpdateJob& job) { return SetFlashKeys(job, flashKeyFirst, flashKeySecond); }},
    // The signature goes low-order byte first.
    {"WriteSignature", BootloaderCommand::WriteSignature,
     {0x07, static_cast<uint8_t>(validationSignature & 0xFF),
      static_cast<uint8_t>(validationSignature >> 8)},
     true, [](UpdateJob& job) { return WriteSignature(job); }},
};

enum class Situation { Replied, BadStatus, NoReply, WriteFails, QueueCheckFails, ReadFails };

struct SituationCase {
    const char* name;
    Situation situation;
    bool result;
};

const SituationCase situations[] = {
    {"Replied", Situation::Replied, true},
    {"BadStatus", Situation::BadStatus, false},
    {"NoReply", Situation::NoReply, true},  // a reply that misses the wait is no failure
    {"WriteFails", Situation::WriteFails, false},
    {"QueueCheckFails", Situation::QueueCheckFails, false},
    {"ReadFails", Situation::ReadFails, false},
};

std::optional<sim::Fault> faultFor(Situation situation, int command) {
    switch (situation) {
        case Situation::Replied: return std::nullopt;
        case Situation::BadStatus: return fault(FaultKind::BadStatus, Operation::WriteBytes, command);
        case Situation::NoReply:
            return fault(FaultKind::ReplyNeverComes, Operation::WriteBytes, command);
        case Situation::WriteFails: return fault(FaultKind::CallFails, Operation::WriteBytes, command);
        case Situation::QueueCheckFails:
            return fault(FaultKind::CallFails, Operation::CheckReceiveQueue, command);
        case Situation::ReadFails: return fault(FaultKind::CallFails, Operation::ReadBytes, command);
    }
    return std::nullopt;
}

// GetInfo is the one command with boxes of its own.
std::vector<std::string> expectedWarnings(BootloaderCommand command, Situation situation) {
    if (command != BootloaderCommand::GetInfo) return {};
    if (situation == Situation::WriteFails) return {"Error Sending Code"};
    if (situation == Situation::ReadFails) return {"Error Reading Data"};
    return {};
}

class CommandTest : public BusTest,
                    public ::testing::WithParamInterface<std::tuple<CommandCase, SituationCase>> {};

TEST_P(CommandTest, SendsItsRequestAndJudgesTheReply) {
    const auto& [command, situation] = GetParam();
    sim::BusConfig config = busWith(sim::Mode::Bootloader);
    if (auto f = faultFor(situation.situation, commandOf(command.command))) config.faults = {*f};
    setUpAndOpen(config);
    if (command.needsFlashKeys) {
        ASSERT_TRUE(SetFlashKeys(job, flashKeyFirst, flashKeySecond));
    }
    const std::size_t mark = sim::callRecords().size();

    // A page selection must be confirmed; every other missed reply passes.
    const bool unconfirmedSelection = command.command == BootloaderCommand::SetPage &&
                                      situation.situation == Situation::NoReply;
    EXPECT_EQ(command.run(job), situation.result && !unconfirmedSelection);

    const auto writes = writesOf(command.command);
    ASSERT_FALSE(writes.empty());
    EXPECT_EQ(writes.back(), command.request);
    EXPECT_EQ(warnings, expectedWarnings(command.command, situation.situation));
    // What followed the command's own request.
    auto calls = callsFrom(mark);
    while (!calls.empty() && (calls.front().operation != Operation::WriteBytes ||
                              calls.front().bytes != writes.back()))
        calls.erase(calls.begin());
    ASSERT_FALSE(calls.empty());
    calls.erase(calls.begin());
    switch (situation.situation) {
        case Situation::WriteFails:
            EXPECT_TRUE(calls.empty());
            break;
        case Situation::NoReply:
        case Situation::QueueCheckFails:
            EXPECT_EQ(countOf(calls, Operation::ReadBytes), 0u);
            break;
        default:
            EXPECT_EQ(countOf(calls, Operation::ReadBytes), 1u);
    }
}

std::vector<std::tuple<CommandCase, SituationCase>> commandSituations() {
    std::vector<std::tuple<CommandCase, SituationCase>> all;
    for (const CommandCase& command : commandCases)
        for (const SituationCase& situation : situations)
            // GetInfo's reply carries no status byte to spoil.
            if (command.command != BootloaderCommand::GetInfo ||
                situation.situation != Situation::BadStatus)
                all.emplace_back(command, situation);
    return all;
}

INSTANTIATE_TEST_SUITE_P(
    Commands, CommandTest, ::testing::ValuesIn(commandSituations()),
    [](const auto& param) {
        return std::string(std::get<0>(param.param).name) + "_" + std::get<1>(param.param).name;
    });

TEST_F(BusTest, EveryCommandNeedsAnOpenDeviceExceptSetFlashKeys) {
    DeviceInfo info;
    uint32_t crc = 0;
    EXPECT_FALSE(GetInfo(job, info));
    EXPECT_FALSE(SetPage(job, 9));
    EXPECT_FALSE(ErasePage(job, 9));
    EXPECT_FALSE(WritePage(job, job.flashImage, 9, crc));
    EXPECT_FALSE(WriteSignature(job));
    EXPECT_TRUE(sim::callRecords().empty());
    EXPECT_EQ(warnings, std::vector<std::string>{"Invalid Device Handle"});
    // The keys command leaves the handle test to its caller: the library refuses it.
    EXPECT_FALSE(SetFlashKeys(job, flashKeyFirst, flashKeySecond));
    EXPECT_EQ(sim::callRecords().size(), 1u);
}

TEST_F(BusTest, ASetPageRefusalStopsTheEraseBeforeItsRequest) {
    sim::BusConfig config = busWith(sim::Mode::Bootloader);
    config.faults = {fault(FaultKind::BadStatus, Operation::WriteBytes,
                           commandOf(BootloaderCommand::SetPage))};
    setUpAndOpen(config);
    ASSERT_TRUE(SetFlashKeys(job, flashKeyFirst, flashKeySecond));
    EXPECT_FALSE(ErasePage(job, 9));
    EXPECT_TRUE(writesOf(BootloaderCommand::ErasePage).empty());
}

TEST_F(BusTest, ResetDeviceSendsOneByteAndNeverReads) {
    openFirstDevice();
    // A reply waiting in the queue does not tempt it.
    const uint8_t getInfo[] = {0x00};
    ASSERT_EQ(lockedWriteBytes(job.deviceHandle, getInfo, 1), statusOk);
    services().clock.sleepMilliseconds(5);
    const std::size_t mark = sim::callRecords().size();

    ResetDevice(job);
    const auto calls = callsFrom(mark);
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].bytes, std::vector<uint8_t>{0x05});
    EXPECT_TRUE(warnings.empty());
    EXPECT_EQ(sim::resetCount(0), 1u);
}

TEST_F(BusTest, ResetDeviceWarnsWhenItCannotBeSent) {
    ResetDevice(job);  // no device open
    sim::BusConfig config = busWith(sim::Mode::Bootloader);
    config.faults = {fault(FaultKind::CallFails, Operation::WriteBytes)};
    setUpAndOpen(config);
    ResetDevice(job);
    EXPECT_EQ(warnings,
              (std::vector<std::string>{"Error Resetting Firmware", "Error Resetting Firmware"}));
    EXPECT_EQ(sim::resetCount(0), 0u);
}

TEST(InfoReply, FieldsComeFromTheirBytesSignatureHighByteFirst) {
    const uint8_t reply[infoReplySize] = {0xDE, 0xAD, 0xBE, 0xEF, 3, 7, 0x12, 0x34, 0x83};
    DeviceInfo info;
    storeInfoReply(reply, info);
    EXPECT_EQ(info.prefix, (std::array<uint8_t, 4>{0xDE, 0xAD, 0xBE, 0xEF}));
    EXPECT_EQ(info.appVersionMajor, 3);
    EXPECT_EQ(info.appVersionMinor, 7);
    EXPECT_EQ(info.signature, 0x1234);
    EXPECT_EQ(info.deviceCode, 0x83);
}

TEST(Crc16Kermit, CheckValue) {
    const char digits[] = "123456789";
    EXPECT_EQ(crc16Kermit(reinterpret_cast<const uint8_t*>(digits), 9), 0x2189);
}

}  // namespace
}  // namespace tavrix::test
