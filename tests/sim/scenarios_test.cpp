// The named scenarios and the simulated device in real time.
#include <gtest/gtest.h>

#include "device/bootloader_commands.h"
#include "device/crc16.h"
#include "device/locked_calls.h"
#include "device/reply_wait.h"
#include "tests/sim/bus_fixture.h"

namespace tavrix::test {
namespace {

using sim::Mode;

struct ScenarioCase {
    const char* name;
    std::size_t devices;
    Mode mode;
    uint8_t versionMajor;
    bool returns;
};

class ScenarioTest : public BusTest, public ::testing::WithParamInterface<ScenarioCase> {};

TEST_P(ScenarioTest, SetsUpTheBusItNames) {
    const ScenarioCase& c = GetParam();
    sim::BusConfig config;
    ASSERT_TRUE(sim::scenarioConfig(c.name, config));
    ASSERT_EQ(config.devices.size(), c.devices);
    if (c.devices == 0) return;
    const sim::DeviceConfig& device = config.devices[0];
    EXPECT_EQ(device.mode, c.mode);
    EXPECT_EQ(device.deviceCode, 0x84);
    EXPECT_EQ(device.versionMajor, c.versionMajor);
    EXPECT_EQ(device.versionMinor, 0);
    EXPECT_EQ(device.rebootDelayMilliseconds.has_value(), c.returns);
}

INSTANTIATE_TEST_SUITE_P(
    Named, ScenarioTest,
    ::testing::Values(ScenarioCase{"app-older", 1, Mode::Application, 1, true},
                      ScenarioCase{"bootloader", 1, Mode::Bootloader, 1, true},
                      ScenarioCase{"newer-firmware", 1, Mode::Application, 2, true},
                      ScenarioCase{"no-device", 0, Mode::Application, 0, true},
                      ScenarioCase{"never-returns", 1, Mode::Application, 1, false},
                      ScenarioCase{"crc-failure", 1, Mode::Application, 1, true},
                      ScenarioCase{"station", 4, Mode::Application, 1, true},
                      ScenarioCase{"fleet", 8, Mode::Application, 1, true}),
    [](const auto& param) {
        std::string name = param.param.name;
        std::erase(name, '-');
        return name;
    });

TEST(ScenarioNames, ListsEveryScenarioAndRefusesUnknownOnes) {
    sim::BusConfig config;
    for (const std::string& name : sim::scenarioNames()) EXPECT_TRUE(sim::scenarioConfig(name, config));
    EXPECT_EQ(sim::scenarioNames().size(), 10u);
    EXPECT_FALSE(sim::scenarioConfig("app-newer", config));
}

// The single-unit scenarios have no port paths; the others number theirs
// in bus order, every unit an application 1.0.
TEST(ScenarioPorts, OnlyTheMultiUnitScenariosPutTheirUnitsAtPorts) {
    for (const std::string& name : sim::scenarioNames()) {
        sim::BusConfig config;
        ASSERT_TRUE(sim::scenarioConfig(name, config));
        std::vector<std::string> ports;
        for (const sim::DeviceConfig& device : config.devices) ports.push_back(device.portPath);
        std::vector<std::string> expected(config.devices.size());
        if (name == "station" || name == "line" || name == "fleet" || name == "fleet32") {
            expected.resize(name == "fleet" ? 8 : name == "fleet32" ? 32 : 4);
            for (std::size_t i = 0; i < expected.size(); ++i) expected[i] = "1-" + std::to_string(i + 1);
            for (const sim::DeviceConfig& device : config.devices) {
                EXPECT_EQ(device.mode, Mode::Application);
                EXPECT_EQ(device.versionMajor * 10 + device.versionMinor, 10) << name;
            }
        }
        EXPECT_EQ(ports, expected) << name;
    }
}

TEST_F(BusTest, TheCrcFailureScenarioSpoilsOnlyTheFirstPageCrc) {
    sim::BusConfig config;
    ASSERT_TRUE(sim::scenarioConfig("crc-failure", config));
    config.devices[0].mode = Mode::Bootloader;
    setUpAndOpen(config);
    ASSERT_TRUE(SetFlashKeys(job, flashKeyFirst, flashKeySecond));
    const uint16_t expected = crc16Kermit(job.flashImage.data() + 9 * pageSize, pageSize);
    uint32_t crc = 0;
    ASSERT_TRUE(WritePage(job, job.flashImage, 9, crc));
    EXPECT_NE(crc, expected);
    ASSERT_TRUE(WritePage(job, job.flashImage, 9, crc));
    EXPECT_EQ(crc, expected);
}

TEST_F(BusTest, InRealTimeAQueueCheckWaitsForTheReplyUpToItsBound) {
    sim::BusConfig config = busWith(Mode::Bootloader);
    config.timeMode = sim::TimeMode::Real;
    config.timing.queueCheckWaitMicroseconds = 200000;  // far beyond the round trip
    config.faults = {fault(sim::FaultKind::ReplyNeverComes, sim::Operation::WriteBytes, -1, 2)};
    setUpAndOpen(config);
    const uint8_t getInfo[] = {0x00};
    ASSERT_EQ(lockedWriteBytes(job.deviceHandle, getInfo, 1), statusOk);
    uint32_t queued = 0;
    ASSERT_EQ(lockedCheckReceiveQueue(job.deviceHandle, &queued), statusOk);
    EXPECT_EQ(queued, infoReplySize);  // the one check saw the reply arrive

    ASSERT_EQ(lockedFlushBuffers(job.deviceHandle), statusOk);
    ASSERT_EQ(lockedWriteBytes(job.deviceHandle, getInfo, 1), statusOk);  // never answered
    ASSERT_EQ(lockedCheckReceiveQueue(job.deviceHandle, &queued), statusOk);
    EXPECT_EQ(queued, 0u);  // and gives up at its bound
}

}  // namespace
}  // namespace tavrix::test
