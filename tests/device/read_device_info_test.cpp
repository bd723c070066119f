// readDeviceInfo: the device-code table and the messages of each failure.
#include <gtest/gtest.h>

#include "device/bootloader_commands.h"
#include "tests/sim/bus_fixture.h"

namespace tavrix::test {
namespace {

using sim::FaultKind;
using sim::Operation;

const char* const incompatible =
    "This device has a version of the bootloader firmware that is incompatible with this "
    "bootloader software";
const char* const readFailed = "Error reading device bootloader version";
constexpr uint8_t untouchedPage = 0x42;

struct CodeCase {
    uint8_t deviceCode;
    bool accepted;
    uint8_t signaturePage;
};

class DeviceCodeTest : public BusTest, public ::testing::WithParamInterface<CodeCase> {};

TEST_P(DeviceCodeTest, SelectsTheSignaturePageOrRefuses) {
    const CodeCase& c = GetParam();
    sim::BusConfig config = busWith(sim::Mode::Bootloader, c.deviceCode);
    config.devices[0].versionMajor = 1;
    config.devices[0].versionMinor = 2;
    setUpAndOpen(config);
    job.signaturePage = untouchedPage;

    EXPECT_EQ(readDeviceInfo(job), c.accepted);
    EXPECT_EQ(job.info.deviceCode, c.deviceCode);
    EXPECT_EQ(job.signaturePage, c.signaturePage);
    EXPECT_EQ(diagnostics, "Application Version: 1.2\n");
    if (c.accepted)
        EXPECT_TRUE(warnings.empty());
    else
        EXPECT_EQ(warnings, std::vector<std::string>{incompatible});
}

INSTANTIATE_TEST_SUITE_P(Codes, DeviceCodeTest,
                         ::testing::Values(CodeCase{0x80, false, untouchedPage},
                                           CodeCase{0x81, true, 0x1D}, CodeCase{0x82, true, 0x1D},
                                           CodeCase{0x83, true, 0x3E}, CodeCase{0x84, true, 0x7C},
                                           CodeCase{0x85, false, untouchedPage}),
                         [](const auto& param) {
                             return "Code" + std::to_string(param.param.deviceCode);
                         });

struct MessageCase {
    const char* name;
    std::optional<sim::Fault> fault;
    std::vector<std::string> warnings;
    std::string diagnostics;
};

const int getInfo = commandOf(BootloaderCommand::GetInfo);

const MessageCase messageCases[] = {
    {"WriteFails", fault(FaultKind::CallFails, Operation::WriteBytes, getInfo),
     {"Error Sending Code", readFailed}, ""},
    {"QueueError", fault(FaultKind::CallFails, Operation::CheckReceiveQueue, getInfo),
     {readFailed}, ""},
    {"ReadFails", fault(FaultKind::CallFails, Operation::ReadBytes, getInfo),
     {"Error Reading Data", readFailed}, ""},
    // A new job's information is all zero, and device code 0 is refused.
    {"TimeoutOnANewJob", fault(FaultKind::ReplyNeverComes, Operation::WriteBytes, getInfo),
     {incompatible}, "Application Version: 0.0\n"},
};

class InfoMessageTest : public BusTest, public ::testing::WithParamInterface<MessageCase> {};

TEST_P(InfoMessageTest, ShowsItsBoxesInTurnAndFails) {
    const MessageCase& c = GetParam();
    sim::BusConfig config = busWith(sim::Mode::Bootloader);
    config.faults = {*c.fault};
    setUpAndOpen(config);
    EXPECT_FALSE(readDeviceInfo(job));
    EXPECT_EQ(warnings, c.warnings);
    EXPECT_EQ(diagnostics, c.diagnostics);
    EXPECT_EQ(job.signaturePage, 0);
}

INSTANTIATE_TEST_SUITE_P(Failures, InfoMessageTest, ::testing::ValuesIn(messageCases),
                         [](const auto& param) { return std::string(param.param.name); });

TEST_F(BusTest, ReadDeviceInfoWithoutADeviceIsSilent) {
    EXPECT_FALSE(readDeviceInfo(job));
    EXPECT_TRUE(warnings.empty());
    EXPECT_TRUE(diagnostics.empty());
    EXPECT_TRUE(sim::callRecords().empty());
}

}  // namespace
}  // namespace tavrix::test
