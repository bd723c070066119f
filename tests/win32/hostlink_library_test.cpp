// Binding hostlink.dll by ordinal: the simulated device's DLL binds whole,
// a missing library or a missing ordinal is refused with a message for the
// user and leaves the caller's table as it was.
#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "backends/hostlink/hostlink_library.h"

namespace tavrix::testing {
namespace {

DeviceStatus TAVRIX_DEVICE_API untouchedCount(uint32_t*) { return 42; }

DeviceLibrary sentinelTable() {
    DeviceLibrary table{};
    table.countDevices = untouchedCount;
    return table;
}

TEST(HostlinkLibrary, BindsTheSimulatedDeviceBesideTheProgramByOrdinal) {
    DeviceLibrary table = sentinelTable();
    std::string error;
    // hostlink.dll is the simulated device, copied beside this test.
    ASSERT_TRUE(loadHostlinkLibrary(table, error)) << error;
    EXPECT_TRUE(isComplete(table));
    // Ordinal 1 must be countDevices: the default scenario has one device.
    uint32_t count = 99;
    EXPECT_EQ(table.countDevices(&count), statusOk);
    EXPECT_EQ(count, 1u);
    // Ordinal 2 must be getProductString: option 0 gives the serial string.
    char serial[deviceStringSize] = {};
    EXPECT_EQ(table.getProductString(0, serial, serialStringOption), statusOk);
    EXPECT_STREQ(serial, "2012");
}

struct Refusal {
    const char* name;
    const wchar_t* library;
    const char* expectedInMessage;
};

void PrintTo(const Refusal& refusal, std::ostream* out) { *out << refusal.name; }

class HostlinkRefusal : public ::testing::TestWithParam<Refusal> {};

TEST_P(HostlinkRefusal, ExplainsAndLeavesTheTableAlone) {
    DeviceLibrary table = sentinelTable();
    std::string error;
    EXPECT_FALSE(loadLibraryByOrdinal(GetParam().library, table, error));
    EXPECT_NE(error.find(GetParam().expectedInMessage), std::string::npos) << error;
    EXPECT_EQ(table.countDevices, &untouchedCount);
    EXPECT_EQ(table.flushBuffers, nullptr);
}

INSTANTIATE_TEST_SUITE_P(
    Libraries, HostlinkRefusal,
    ::testing::Values(Refusal{"Missing", L"no_such_hostlink.dll", "no_such_hostlink.dll"},
                      Refusal{"LacksOrdinal9", L"partial_hostlink.dll", "ordinal 9"}),
    [](const ::testing::TestParamInfo<Refusal>& param) { return std::string(param.param.name); });

}  // namespace
}  // namespace tavrix::testing
