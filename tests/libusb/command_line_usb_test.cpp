// The command line on the libusb layer, against an emulated bus with two
// units on different ports: --list shows port paths and access, --json
// names them, and --path follows the chosen unit through its restart into
// the bootloader, where every unit reports the same serial.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "app/console/device_listing.h"
#include "backends/libusb/device_details.h"
#include "backends/libusb/libusb_library.h"
#include "device/services.h"
#include "sim/simulated_bus.h"
#include "program_and_permissions.h"
#include "usb_emulator.h"

namespace tavrix::testing {
namespace {

using namespace std::chrono_literals;

// Serials stay at their defaults, so two units in the same mode cannot be told apart by serial,
// only by port.
sim::DeviceConfig unit(sim::Mode mode) {
    sim::DeviceConfig device;
    device.mode = mode;
    device.rebootDelayMilliseconds = 300;
    return device;
}

// Tests reach the emulated bus in two ways: run starts the real program as a child process, while
// takeDeviceListing works in this process through the services set up here.
class CommandLineOverUsb : public ::testing::Test {
protected:
    std::unique_ptr<UsbEmulator> usb;

    void SetUp() override {
        // A skip in SetUp keeps the test body from running, but TearDown still runs, with usb
        // null.
        if (!underUmockdevWrapper()) GTEST_SKIP() << "needs umockdev-wrapper";
        // The reset comes first, as it would otherwise undo the two assignments below.
        resetServices();
        services().library = libusbDeviceLibrary();
        services().deviceDetails = libusbDeviceDetails;
    }

    void TearDown() override {
        // libusb lets go of the bus before the emulator behind it is destroyed.
        libusbShutdown();
        usb.reset();
        resetServices();
    }

    // Two units, at ports 1-2 and 1-4.
    void startTwoUnits(sim::Mode first, sim::Mode second) {
        // The timing has to be in the configuration before resetBus takes it, and the simulated
        // units have to exist before the emulator puts them on the bus. Unit 0 sits at port 1-2,
        // unit 1 at 1-4; the tests use these indexes throughout.
        sim::BusConfig config;
        config.devices = {unit(first), unit(second)};
        useEmulatorTiming(config);
        sim::resetBus(config);
        usb = std::make_unique<UsbEmulator>(2u, std::vector<UsbPort>{{1, 2}, {1, 4}});
        ASSERT_TRUE(usb->ready());
        ASSERT_TRUE(usb->waitForBus(2s));
    }

#ifdef TAVRIX_UPDATE_PROGRAM
    // The shipped program; its USB traffic reaches this process's emulator.
    ProgramResult run(const std::string& arguments, bool withErrors = true) {
        // stdin is empty, so the program cannot wait for input. stderr is either merged into the
        // output, to explain a failure, or dropped where the output is compared word for word.
        const std::string command = std::string(TAVRIX_UPDATE_PROGRAM) + " " + arguments +
                                    " </dev/null" + (withErrors ? " 2>&1" : " 2>/dev/null");
        return runCommand(command);
    }
#endif
};

#ifdef TAVRIX_UPDATE_PROGRAM
TEST_F(CommandLineOverUsb, ListShowsPortPathsAndAccessAndRestartsNothing) {
    startTwoUnits(sim::Mode::Application, sim::Mode::Bootloader);
    const ProgramResult text = run("--list", false);
    EXPECT_EQ(text.status, 0) << text.output;
    EXPECT_EQ(text.output,
              "0: application, serial \"2012\", product \"Tavrix Device\", port 1-2, access ok\n"
              "1: bootloader, serial \"ar5w2~\", product \"Tavrix Device\", port 1-4, access ok\n"
              "image (built-in): device code 0x84, version 1.2, 67 pages\n");

    const ProgramResult json = run("--list --json", false);
    EXPECT_EQ(json.status, 0) << json.output;
    // With exceptions turned off, bad JSON yields a discarded value, which must be ruled out
    // before at() is used on it.
    const auto listing = nlohmann::ordered_json::parse(json.output, nullptr, false);
    ASSERT_FALSE(listing.is_discarded()) << json.output;
    // ordered_json keeps its keys in the order given and compares them in that order, so this pins
    // down the order of the fields as well as their values.
    const nlohmann::ordered_json first = {{"index", 0},         {"mode", "application"},
                                          {"serial", "2012"},   {"product", "Tavrix Device"},
                                          {"port_path", "1-2"}, {"access", "ok"}};
    const nlohmann::ordered_json second = {{"index", 1},         {"mode", "bootloader"},
                                           {"serial", "ar5w2~"}, {"product", "Tavrix Device"},
                                           {"port_path", "1-4"}, {"access", "ok"}};
    EXPECT_EQ(listing.at("devices"), nlohmann::ordered_json::array({first, second})) << json.output;
    // Nothing was asked of either unit: neither restarted.
    EXPECT_EQ(usb->attachCount(0), 1u);
    // The first attach counts as 1; a unit that restarted would have attached again and stand at 2
    // or more.
    EXPECT_EQ(usb->attachCount(1), 1u);
    EXPECT_EQ(sim::deviceMode(0), sim::Mode::Application);
}

TEST_F(CommandLineOverUsb, PathFollowsTheChosenUnitIntoItsBootloader) {
    // Without a choice the unit at 1-2 would be taken.
    startTwoUnits(sim::Mode::Application, sim::Mode::Application);
    const ProgramResult result = run("--console --path 1-4");
    EXPECT_EQ(result.status, 0) << result.output;  // updated
    // The unit that was not chosen never left the bus.
    EXPECT_EQ(usb->attachCount(0), 1u);
    // One attach at the start and at least one more when the unit came back as a bootloader.
    EXPECT_GE(usb->attachCount(1), 2u);
    // The image's version (1.2) sits on unit 1 only.
    const unsigned versionAt = 0x7C * 512 + 0x1FC;
    // The minor version follows the major one: versionAt is 124 * 512 + 508 = 63996, so byte 63997
    // holds the 2 of 1.2. On the untouched unit it is still 0.
    EXPECT_EQ(sim::deviceFlash(1)[versionAt + 1], 2);
    EXPECT_EQ(sim::deviceFlash(0)[versionAt + 1], 0);
}

TEST_F(CommandLineOverUsb, APathNoUnitSitsAtMeansNoDevice) {
    startTwoUnits(sim::Mode::Application, sim::Mode::Bootloader);
    // Neither unit sits at 2-1, and the program must not fall back on another one. Unit 0 is the
    // one to watch, being in application mode, where an update would begin with a restart.
    const ProgramResult result = run("--console --path 2-1");
    EXPECT_EQ(result.status, 2) << result.output;
    EXPECT_EQ(usb->attachCount(0), 1u);
}
#endif

TEST_F(CommandLineOverUsb, ListSaysWhichUnitWeMayNotOpen) {
    startTwoUnits(sim::Mode::Bootloader, sim::Mode::Bootloader);
    // Only unit 1, at port 1-4, is closed to us; unit 0 shows that one refusal does not spoil the
    // rest of the listing.
    usb->allowAccess(1, false);
    DeviceListing listing;
    {
        // Root may open a file whatever its mode, which would hide the refusal. The guard covers
        // just the listing, so the checks and TearDown run with the usual rights.
        WithoutPermissionOverride guard;
        listing = takeDeviceListing();
    }
    // The checks below index both entries, so a shorter listing has to end the test here.
    ASSERT_EQ(listing.devices.size(), 2u);
    EXPECT_EQ(listing.devices[0].details.access, DeviceAccess::Available);
    EXPECT_EQ(listing.devices[1].details.access, DeviceAccess::PermissionDenied);
    // The port path is known without opening the device, unlike the serial, so the user can still
    // tell which unit is meant.
    EXPECT_EQ(listing.devices[1].details.portPath, "1-4");
    EXPECT_FALSE(listing.devices[1].serialRead);
    // Both searches must stop at the same place: the first "1: " in the text has to begin this
    // whole line.
    EXPECT_EQ(listingText(listing).find("1: unknown, serial unreadable, product unreadable, port "
                                        "1-4, access permission denied\n"),
              listingText(listing).find("1: "));
}

}  // namespace
}  // namespace tavrix::testing
