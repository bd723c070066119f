// A library that reports more devices than a bus can hold: every walk over
// the devices (discovery, open, the device list) takes it as a failed count
// instead of asking for billions of serial strings.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "device/device_discovery.h"
#include "device/device_lock.h"
#include "device/device_open.h"
#include "device/services.h"

namespace tavrix::test {
namespace {

struct FakeBus {
    uint32_t count = 0;
    unsigned serialReads = 0;
    unsigned opens = 0;
};
FakeBus fake;

// Past this many failed reads the fake answers with a serial nobody knows,
// so that a walk over a huge count ends instead of running for minutes.
constexpr unsigned failingReads = 2 * mostDevicesOnBus;

DeviceStatus TAVRIX_DEVICE_API fakeCount(uint32_t* count) {
    *count = fake.count;
    return statusOk;
}
DeviceStatus TAVRIX_DEVICE_API fakeString(uint32_t, char* buffer, uint32_t) {
    if (++fake.serialReads <= failingReads) return 1;
    std::snprintf(buffer, deviceStringSize, "unknown");
    return statusOk;
}
DeviceStatus TAVRIX_DEVICE_API fakeOpen(uint32_t, DeviceHandle*) {
    ++fake.opens;
    return 1;
}
DeviceStatus TAVRIX_DEVICE_API fakeClose(DeviceHandle) { return 1; }
DeviceStatus TAVRIX_DEVICE_API fakeRead(DeviceHandle, void*, uint32_t, uint32_t*, void*) {
    return 1;
}
DeviceStatus TAVRIX_DEVICE_API fakeWrite(DeviceHandle, const void*, uint32_t, uint32_t*, void*) {
    return 1;
}
DeviceStatus TAVRIX_DEVICE_API fakeFlush(DeviceHandle, uint32_t, uint32_t) { return 1; }
DeviceStatus TAVRIX_DEVICE_API fakeQueue(DeviceHandle, uint32_t*, uint32_t*) { return 1; }

struct CountCase {
    const char* name;
    uint32_t count;
    bool refused;
};

const CountCase countCases[] = {
    {"AtTheBound", mostDevicesOnBus, false},
    {"JustAbove", mostDevicesOnBus + 1, true},
    {"Huge", 0x7FFFFFFF, true},
    {"AllBitsSet", 0xFFFFFFFF, true},
};

class DeviceCountBound : public ::testing::TestWithParam<CountCase> {
protected:
    void SetUp() override {
        resetServices();
        initialiseDeviceLock();
        fake = FakeBus{};
        fake.count = GetParam().count;
        services().library = DeviceLibrary{fakeCount, fakeString, fakeOpen,  fakeClose,
                                           fakeRead,  fakeWrite,  fakeFlush, fakeQueue};
        services().userInterface.showWarning = [this](const char* text) {
            warnings.emplace_back(text);
        };
        services().writeDiagnostic = [this](std::string_view text) { diagnostics += text; };
    }
    void TearDown() override {
        destroyDeviceLock();
        resetServices();
    }

    UpdateJob job;
    std::vector<std::string> warnings;
    std::string diagnostics;
};

TEST_P(DeviceCountBound, Discovery) {
    EXPECT_FALSE(discoverDevice(job));
    if (GetParam().refused) {
        EXPECT_EQ(warnings, std::vector<std::string>{"Nothing connected!"});
        EXPECT_EQ(fake.serialReads, 0u);
    } else {
        // Every device examined, each read failing silently.
        EXPECT_EQ(warnings, std::vector<std::string>{"Error finding the selected device!"});
        EXPECT_EQ(fake.serialReads, mostDevicesOnBus);
    }
}

TEST_P(DeviceCountBound, Open) {
    openDevice(job);
    EXPECT_EQ(job.deviceHandle, noDevice);
    EXPECT_EQ(fake.opens, 0u);
    if (GetParam().refused) {
        EXPECT_EQ(warnings, (std::vector<std::string>{"Error checking number of devices!",
                                                      "Error finding selected device!"}));
        EXPECT_EQ(fake.serialReads, 0u);
        // The device list after the close steps is refused the same way.
        EXPECT_EQ(diagnostics, "0 0 ");
    } else {
        EXPECT_EQ(warnings, std::vector<std::string>{"Error retrieving serial string!"});
        EXPECT_EQ(fake.serialReads, 1u);
    }
}

INSTANTIATE_TEST_SUITE_P(Counts, DeviceCountBound, ::testing::ValuesIn(countCases),
                         [](const auto& param) { return std::string(param.param.name); });

}  // namespace
}  // namespace tavrix::test
