// Several units on one bus: the port each reports, and faults aimed at one
// unit.
#include <gtest/gtest.h>

#include "device/bootloader_commands.h"
#include "device/locked_calls.h"
#include "tests/sim/bus_fixture.h"

namespace tavrix::test {
namespace {

using sim::FaultKind;
using sim::Operation;

// Drives a simulated bus of several units through the locked device calls and compares what
// indexes, port paths and handles show before and after a unit restarts, fails or is pulled. A
// test hands its units and faults to useUnits before its first call, then opens handles, writes
// raw request bytes and lets time pass by sleeping on the services' clock. Two numberings run side
// by side: the index given to a call shifts while a unit is away, but the number used by
// devicePresent, plugIn, Fault::device and the call records stays with the unit's place in the
// list.
sim::DeviceConfig unitAt(const std::string& portPath, sim::Mode mode = sim::Mode::Bootloader) {
    sim::DeviceConfig unit;
    unit.mode = mode;
    unit.portPath = portPath;
    return unit;
}

class UnitsTest : public BusTest {
protected:
    // A unit's place in this list is the number that faults and devicePresent use for it: with
    // {"1-1", "1-2"}, a fault whose device is 1 is aimed at "1-2", whatever index that unit has
    // later.
    void useUnits(std::vector<sim::DeviceConfig> units, std::vector<sim::Fault> faults = {}) {
        sim::BusConfig config;
        config.devices = std::move(units);
        config.faults = std::move(faults);
        useBus(config);
    }

    // The port path at each index of a fresh count; "-" where none is told.
    static std::vector<std::string> portsListed() {
        uint32_t count = 0;
        EXPECT_EQ(lockedCountDevices(&count), statusOk);
        const DeviceDetailsQuery query = sim::simulatedDeviceDetails();
        std::vector<std::string> ports;
        for (uint32_t index = 0; index < count; ++index) {
            DeviceDetails details;
            if (!query(index, true, details)) {
                // The placeholder keeps each list position equal to its bus index; without it, the
                // ports after a unit with no port would appear one index too low.
                ports.emplace_back("-");
                continue;
            }
            EXPECT_EQ(details.access, DeviceAccess::Available);
            ports.push_back(details.portPath);
        }
        // One index past the last must be refused, which shows that the query and the count agree
        // on how many units there are.
        DeviceDetails beyond;
        EXPECT_FALSE(query(count, true, beyond));
        return ports;
    }

    static DeviceHandle open(uint32_t index) {
        DeviceHandle handle = noDevice;
        // A failed open is recorded but does not stop the test, so the caller then goes on with
        // whatever the call left in the handle, which starts as noDevice.
        EXPECT_EQ(lockedOpenByIndex(index, &handle), statusOk);
        return handle;
    }

    static DeviceStatus check(DeviceHandle handle) {
        uint32_t queued = 0;
        // The queued byte count is dropped, since the aimed faults show up in the status alone.
        return lockedCheckReceiveQueue(handle, &queued);
    }
};

TEST_F(UnitsTest, EachUnitReportsItsPortAndOneWithoutPortReportsNone) {
    useUnits({unitAt("1-1"), unitAt(""), unitAt("1-3.2")});
    EXPECT_EQ(portsListed(), (std::vector<std::string>{"1-1", "-", "1-3.2"}));
}

// However a unit leaves the bus, the units behind it move up an index while
// it is away, and it comes back on its own port.
struct RestartCase {
    const char* name;
    // Also picks the bytes sent to unit 0: the enter-bootloader request in Application mode, the
    // one-byte ResetDevice command in Bootloader mode.
    sim::Mode mode;
    std::optional<FaultKind> cut;  // else the request the unit restarts on
};

// GoogleTest finds this by argument-dependent lookup and prints the case's name in its messages
// instead of the raw bytes of the struct.
void PrintTo(const RestartCase& c, std::ostream* os) { *os << c.name; }

class RestartTest : public UnitsTest, public ::testing::WithParamInterface<RestartCase> {};

TEST_P(RestartTest, AUnitComesBackOnItsOwnPort) {
    const RestartCase& c = GetParam();
    std::vector<sim::Fault> faults;
    // The cut is tied to a write on unit 0, so the request sent below is what sets it off. Without
    // a cut, that same request makes the unit restart by itself.
    if (c.cut) {
        sim::Fault cut = fault(*c.cut, Operation::WriteBytes);
        cut.device = 0;
        faults.push_back(cut);
    }
    useUnits({unitAt("1-1", c.mode), unitAt("1-2"), unitAt("1-3")}, faults);
    const DeviceHandle handle = open(0);
    if (c.mode == sim::Mode::Application) {
        const auto request = makeEnterBootloaderRequest();
        lockedWriteBytes(handle, request.data(), static_cast<uint32_t>(request.size()));
    } else {
        const uint8_t reset[] = {static_cast<uint8_t>(BootloaderCommand::ResetDevice)};
        // The status is not checked, because in the cut cases this is the very write that the
        // fault hits.
        lockedWriteBytes(handle, reset, 1);
    }
    lockedCloseHandle(handle);
    // Long enough for the unit to drop off the bus, yet too short for it to be back. The checks
    // that follow depend on this gap.
    services().clock.sleepMilliseconds(20);
    ASSERT_FALSE(sim::devicePresent(0));
    EXPECT_EQ(portsListed(), (std::vector<std::string>{"1-2", "1-3"}));
    // The index the query told "1-2" opens the unit at "1-2".
    lockedCloseHandle(open(0));
    // Index 0 was opened, but the record names unit 1: with "1-1" away, "1-2" has moved up to
    // index 0 and kept its own number.
    EXPECT_EQ(sim::callRecords().back().device, 1);

    // The other ways bring the unit back by time alone. A pulled unit has to be plugged in first,
    // and before the sleep, so that it gets the same 2000 ms to appear.
    if (c.cut == FaultKind::Unplugged) sim::plugIn(0);
    services().clock.sleepMilliseconds(2000);
    ASSERT_TRUE(sim::devicePresent(0));
    EXPECT_EQ(portsListed(), (std::vector<std::string>{"1-1", "1-2", "1-3"}));
}

INSTANTIATE_TEST_SUITE_P(
    Ways, RestartTest,
    ::testing::Values(RestartCase{"EnterBootloader", sim::Mode::Application, std::nullopt},
                      RestartCase{"Reset", sim::Mode::Bootloader, std::nullopt},
                      RestartCase{"PowerLost", sim::Mode::Bootloader, FaultKind::PowerLost},
                      RestartCase{"UnpluggedAndPluggedIn", sim::Mode::Bootloader,
                                  FaultKind::Unplugged}),
    [](const auto& param) { return std::string(param.param.name); });

// Queue checks alternate between unit 0 and unit 1; a fault aimed at one
// unit counts only that unit's checks.
struct AimCase {
    const char* name;
    // Empty lets calls on every unit count towards the occurrence.
    std::optional<int> device;
    // Counted from 1 among the matching calls: 2 leaves the first one alone and fails the second.
    unsigned occurrence;
    // How many matching calls fail from the occurrence on; 0 means that the failures do not end.
    unsigned repeat;
    std::vector<bool> checksOk;  // units 0, 1, 0, 1, 0, 1
};

void PrintTo(const AimCase& c, std::ostream* os) { *os << c.name; }

class AimedFaultTest : public UnitsTest, public ::testing::WithParamInterface<AimCase> {};

TEST_P(AimedFaultTest, CountsOnlyTheCallsOnItsUnit) {
    const AimCase& c = GetParam();
    sim::Fault aimed = fault(FaultKind::CallFails, Operation::CheckReceiveQueue, -1, c.occurrence,
                             c.repeat);
    aimed.device = c.device;
    useUnits({unitAt("1-1"), unitAt("1-2")}, {aimed});
    // The fault names CheckReceiveQueue, so these opens do not use up any of its occurrences.
    const DeviceHandle handles[] = {open(0), open(1)};
    std::vector<bool> checks;
    for (int i = 0; i < 6; ++i) checks.push_back(check(handles[i % 2]) == statusOk);
    EXPECT_EQ(checks, c.checksOk);
}

// In SecondUnitFromThenOn, unit 1 has the checks at positions 1, 3 and 5. Occurrence 2 is position
// 3, and repeat 0 carries the failure on to position 5. UnitNotOnTheBus aims at number 2 while the
// bus has just 0 and 1, so no check fails.
INSTANTIATE_TEST_SUITE_P(
    Aims, AimedFaultTest,
    ::testing::Values(
        AimCase{"AnyUnitCountsTheWholeBus", std::nullopt, 2, 1,
                {true, false, true, true, true, true}},
        AimCase{"FirstUnit", 0, 2, 1, {true, true, false, true, true, true}},
        AimCase{"SecondUnit", 1, 2, 1, {true, true, true, false, true, true}},
        AimCase{"SecondUnitFromThenOn", 1, 2, 0, {true, true, true, false, true, false}},
        AimCase{"UnitNotOnTheBus", 2, 1, 0, {true, true, true, true, true, true}}),
    [](const auto& param) { return std::string(param.param.name); });

TEST_F(UnitsTest, AnAimedFaultFollowsItsUnitAcrossIndexesAndSkipsCounts) {
    // With no operation named, the fault matches any call made on unit 1, from the first one on
    // and without end.
    sim::Fault aimed = fault(FaultKind::CallFails, std::nullopt, -1, 1, 0);
    aimed.device = 1;
    useUnits({unitAt("1-1"), unitAt("1-2")}, {aimed});
    uint32_t count = 0;
    EXPECT_EQ(lockedCountDevices(&count), statusOk);  // a count is on no unit
    char serial[deviceStringSize] = {};
    EXPECT_EQ(lockedGetProductString(0, serial, serialStringOption), statusOk);
    EXPECT_NE(lockedGetProductString(1, serial, serialStringOption), statusOk);

    // Unit 0 away: unit 1 is at index 0 now, and still the one hit.
    const DeviceHandle first = open(0);
    const uint8_t reset[] = {static_cast<uint8_t>(BootloaderCommand::ResetDevice)};
    // This write has to succeed: it shows that unit 0 is spared, and it is what takes unit 0 away
    // for the second half.
    ASSERT_EQ(lockedWriteBytes(first, reset, 1), statusOk);
    lockedCloseHandle(first);
    services().clock.sleepMilliseconds(20);
    ASSERT_FALSE(sim::devicePresent(0));
    EXPECT_NE(lockedGetProductString(0, serial, serialStringOption), statusOk);
}

TEST_F(UnitsTest, AnAimedUnplugTakesItsUnitOffTheBusAndLeavesTheOthers) {
    sim::Fault pulled = fault(FaultKind::Unplugged, Operation::WriteBytes);
    pulled.device = 1;
    useUnits({unitAt("1-1"), unitAt("1-2"), unitAt("1-3")}, {pulled});
    // Both handles are opened while all units are present, so each stays tied to its unit when the
    // indexes change.
    const DeviceHandle handles[] = {open(0), open(1)};
    const uint8_t keys[] = {static_cast<uint8_t>(BootloaderCommand::SetFlashKeys), flashKeyFirst,
                            flashKeySecond};
    // This is the first write on the bus, but it is on unit 0 and so does not set off the fault
    // aimed at unit 1.
    EXPECT_EQ(lockedWriteBytes(handles[0], keys, 3), statusOk);
    EXPECT_NE(lockedWriteBytes(handles[1], keys, 3), statusOk);
    EXPECT_TRUE(sim::devicePresent(0));
    EXPECT_FALSE(sim::devicePresent(1));
    EXPECT_EQ(portsListed(), (std::vector<std::string>{"1-1", "1-3"}));
}

// A unit is being written from the request that unlocks its flash until it
// restarts, loses power or leaves the bus; the bus keeps the most at once.
enum class FirstUnitThen { StillWriting, Resets, LosesPower, IsUnplugged, OnlyLocked };

struct WritingCase {
    const char* name;
    FirstUnitThen then;
    // 2 when the first unit is still being written as the second one starts, 1 when the first has
    // stopped or did not begin.
    unsigned mostAtOnce;
};

void PrintTo(const WritingCase& c, std::ostream* os) { *os << c.name; }

class WritingTest : public UnitsTest, public ::testing::WithParamInterface<WritingCase> {};

TEST_P(WritingTest, OnlyUnitsBeingWrittenAtTheSameMomentCountTogether) {
    const WritingCase& c = GetParam();
    std::vector<sim::Fault> faults;
    // The first write must get through, since it unlocks the flash and begins the writing that the
    // cut then ends.
    if (c.then == FirstUnitThen::LosesPower || c.then == FirstUnitThen::IsUnplugged) {
        // The first unit's second write.
        sim::Fault cut = fault(c.then == FirstUnitThen::LosesPower ? FaultKind::PowerLost
                                                                   : FaultKind::Unplugged,
                               Operation::WriteBytes, -1, 2);
        cut.device = 0;
        faults.push_back(cut);
    }
    useUnits({unitAt("1-1"), unitAt("1-2")}, faults);
    const DeviceHandle first = open(0);
    const DeviceHandle second = open(1);
    const uint8_t keys = static_cast<uint8_t>(BootloaderCommand::SetFlashKeys);
    const uint8_t unlock[] = {keys, flashKeyFirst, flashKeySecond};
    // Zeros in place of the keys make the same command leave the flash locked, so no writing
    // begins.
    const uint8_t lock[] = {keys, 0, 0};
    const uint8_t reset[] = {static_cast<uint8_t>(BootloaderCommand::ResetDevice)};
    const uint8_t info[] = {static_cast<uint8_t>(BootloaderCommand::GetInfo)};
    lockedWriteBytes(first, c.then == FirstUnitThen::OnlyLocked ? lock : unlock, 3);
    if (c.then == FirstUnitThen::Resets) lockedWriteBytes(first, reset, 1);
    if (c.then == FirstUnitThen::LosesPower || c.then == FirstUnitThen::IsUnplugged) {
        // The content of this request does not matter. It is the second write on unit 0, the one
        // that the fault waits for.
        EXPECT_NE(lockedWriteBytes(first, info, 1), statusOk);
    }
    ASSERT_EQ(lockedWriteBytes(second, unlock, 3), statusOk);

    EXPECT_EQ(sim::mostUnitsWrittenAtOnce(), c.mostAtOnce);
    // The begun count tells the two kinds of 1 apart: with OnlyLocked the first unit adds nothing,
    // while after a reset or a cut it did begin once.
    EXPECT_EQ(sim::writesBegunCount(0), c.then == FirstUnitThen::OnlyLocked ? 0u : 1u);
    EXPECT_EQ(sim::writesBegunCount(1), 1u);
    // The count is of the past: it stays when the writing ends.
    lockedWriteBytes(second, reset, 1);
    EXPECT_EQ(sim::mostUnitsWrittenAtOnce(), c.mostAtOnce);
}

INSTANTIATE_TEST_SUITE_P(
    Endings, WritingTest,
    ::testing::Values(WritingCase{"Overlapping", FirstUnitThen::StillWriting, 2},
                      WritingCase{"AfterItsRestart", FirstUnitThen::Resets, 1},
                      WritingCase{"AfterItsPowerLoss", FirstUnitThen::LosesPower, 1},
                      WritingCase{"AfterItLeft", FirstUnitThen::IsUnplugged, 1},
                      WritingCase{"LockingItsFlashIsNoWrite", FirstUnitThen::OnlyLocked, 1}),
    [](const auto& param) { return std::string(param.param.name); });

}  // namespace
}  // namespace tavrix::test
