// The console's commands on the simulated device: --list (and --json),
// the unit choice, --image, --yes with its version line, --quiet and
// --verbose.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "app/console/commands.h"
#include "app/console/console_host.h"
#include "app/console/device_choice.h"
#include "app/console/traffic_log.h"
#include "image/image_choice.h"
#include "run_fixture.h"

namespace tavrix::testing {
namespace {

std::string readAll(std::FILE* file) {
    std::fflush(file);
    std::rewind(file);
    std::string text;
    for (int c = 0; (c = std::fgetc(file)) != EOF;) text += static_cast<char>(c);
    return text;
}

sim::DeviceConfig device(sim::Mode mode, uint8_t major = 1, uint8_t minor = 0) {
    sim::DeviceConfig config;
    config.mode = mode;
    config.versionMajor = major;
    config.versionMinor = minor;
    config.rebootDelayMilliseconds = 1000;
    return config;
}

class ConsoleCommands : public RunFixture {
protected:
    std::FILE* out = std::tmpfile();
    std::FILE* errors = std::tmpfile();
    std::FILE* input = std::tmpfile();

    void TearDown() override {
        std::fclose(out);
        std::fclose(errors);
        std::fclose(input);
        setConsoleOptions(ConsoleOptions{});
        useBuiltInImage();
        resetServices();
    }

    void useDevices(std::vector<sim::DeviceConfig> devices) {
        sim::BusConfig config;
        config.devices = std::move(devices);
        useBus(config);
    }

    // The console's own user interface in place of the recorder.
    void useConsole(ConsoleOptions options) {
        setConsoleOptions(options);
        installConsoleInterface(input, errors, false);
    }
};

TEST_F(ConsoleCommands, ListShowsEveryDeviceAndTheImageAndWritesNothing) {
    sim::DeviceConfig stranger = device(sim::Mode::Application);
    stranger.applicationSerial = "XYZ";
    stranger.productString = "q\"b\\s\x01\x9B\xE9";  // a C1 control, Latin-1 e acute
    useDevices({device(sim::Mode::Application), device(sim::Mode::Bootloader), stranger});

    EXPECT_EQ(listDevices(false, out, errors), 0);
    EXPECT_EQ(readAll(out),
              "0: application, serial \"2012\", product \"Tavrix Device\"\n"
              "1: bootloader, serial \"ar5w2~\", product \"Tavrix Device\"\n"
              "2: unrecognised, serial \"XYZ\", product \"q\"b\\s??\xE9\"\n"
              "image (built-in): device code 0x84, version 1.2, 67 pages\n");
    for (const sim::CallRecord& call : sim::callRecords())
        EXPECT_TRUE(call.operation == sim::Operation::CountDevices ||
                    call.operation == sim::Operation::GetProductString)
            << static_cast<int>(call.operation);
}

TEST_F(ConsoleCommands, ListAsJsonEscapesWhatADeviceReports) {
    sim::DeviceConfig stranger = device(sim::Mode::Application);
    stranger.productString = "q\"b\\s\x01\xE9";
    useDevices({stranger});
    EXPECT_EQ(listDevices(true, out, errors), 0);
    EXPECT_EQ(readAll(out),
              "{\n  \"devices\": [\n"
              "    {\"index\": 0, \"mode\": \"application\", \"serial\": \"2012\", \"product\": "
              "\"q\\\"b\\\\s\\u0001\xC3\xA9\", \"port_path\": null, \"access\": null}\n"
              "  ],\n"
              "  \"image\": {\"source\": \"built-in\", \"device_code\": 132, \"version\": \"1.2\", "
              "\"page_count\": 67}\n}\n");
}

TEST_F(ConsoleCommands, ListWithoutDevicesStillShowsTheImageAndSaysNoDevice) {
    useDevices({});
    EXPECT_EQ(listDevices(true, out, errors), exitNoDevice);
    EXPECT_EQ(readAll(out).rfind("{\n  \"devices\": [],\n  \"image\": {", 0), 0u);
}

TEST_F(ConsoleCommands, IndexChoosesTheUnitAcrossItsSwitchToTheBootloader) {
    useDevices({device(sim::Mode::Application), device(sim::Mode::Application)});
    std::string error;
    ASSERT_TRUE(installUnitChoice(1u, "", error)) << error;
    EXPECT_EQ(runOnce(), RunOutcome::Updated);
    EXPECT_EQ(sim::deviceSignature(1), validationSignature);
    EXPECT_TRUE(sim::requestsTo(0).empty());
    EXPECT_EQ(sim::deviceMode(0), sim::Mode::Application);
}

TEST_F(ConsoleCommands, WithoutAChoiceTheNoteNamesTheUnitTakenWhenThereAreSeveral) {
    useDevices({device(sim::Mode::Application), device(sim::Mode::Bootloader)});
    EXPECT_EQ(chosenUnitNote(),
              "2 devices of the family are attached; updating index 0 (application). Choose "
              "another with --index N (see --list).");
    useDevices({device(sim::Mode::Application)});
    EXPECT_EQ(chosenUnitNote(), "");
}

TEST_F(ConsoleCommands, PathNeedsALibraryThatReportsPortPaths) {
    std::string error;
    EXPECT_FALSE(installUnitChoice(std::nullopt, "1-2", error));
    EXPECT_NE(error.find("port paths"), std::string::npos);
}

TEST_F(ConsoleCommands, AnImageFileReplacesTheBuiltInOneOnlyWhenAccepted) {
    EXPECT_FALSE(chooseImageFile(TAVRIX_TEST_DATA "/no-end-record.hex", errors));
    EXPECT_NE(readAll(errors).find("refused: no end-of-file record"), std::string::npos);
    EXPECT_TRUE(builtInImageInUse());

    sim::DeviceConfig unit = device(sim::Mode::Bootloader);
    unit.deviceCode = 0x83;
    useDevices({unit});
    ASSERT_TRUE(chooseImageFile(TAVRIX_TEST_DATA "/image-0x83-v3.4.hex", errors));
    EXPECT_EQ(runOnce(), RunOutcome::Updated);
    const FlashImage flash = sim::deviceFlash(0);
    EXPECT_EQ(flash[0x1200 + 0x0F], 0x0F);
    EXPECT_EQ(flash[0x3E * 512 + 0x1FB], 0x83);
    EXPECT_EQ(flash[0x3E * 512 + 0x1FC], 3);
    EXPECT_EQ(flash[0x3E * 512 + 0x1FD], 4);
}

TEST_F(ConsoleCommands, YesAnswersTheDowngradeAfterALineWithBothVersions) {
    useScenario("newer-firmware");
    useConsole(ConsoleOptions{false, true, "this updater"});
    EXPECT_EQ(runOnce(), RunOutcome::Updated);
    const std::string printed = readAll(errors);
    EXPECT_NE(printed.find("the device runs 2.0; this updater carries 1.2\n"
                           "??? Ok?: Replacing with an older firmare [y/N] y (--yes)\n"),
              std::string::npos)
        << printed;
}

TEST_F(ConsoleCommands, WithoutYesNoInputDeclinesTheDowngrade) {
    useScenario("newer-firmware");
    useConsole(ConsoleOptions{});
    EXPECT_EQ(runOnce(), RunOutcome::NotUpdated);
    EXPECT_NE(readAll(errors).find("the device runs 2.0; this updater carries 1.2\n??? "),
              std::string::npos);
}

TEST_F(ConsoleCommands, QuietDropsStatusLinesButKeepsWarnings) {
    useScenario("crc-failure");
    useConsole(ConsoleOptions{true, false, "this updater"});
    EXPECT_EQ(runOnce(), RunOutcome::NotUpdated);
    EXPECT_EQ(readAll(errors), "*** WARNING: CRC Mismatch on Page\n");
}

TEST_F(ConsoleCommands, VerboseShowsEachRequestAndReplyInHex) {
    useScenario("bootloader");
    std::vector<std::string> lines;
    services().library = tracedDeviceLibrary(
        services().library, [&lines](const std::string& line) { lines.push_back(line); });
    EXPECT_EQ(runOnce(), RunOutcome::Updated);
    ASSERT_GE(lines.size(), 4u);
    EXPECT_EQ(lines[0], "> 00");                          // GetInfo
    EXPECT_EQ(lines[1], "< 54 56 42 4C 01 00 55 AA 84");  // its information reply
    EXPECT_EQ(lines[2], "> 06 A5 5A");                    // SetFlashKeys
    EXPECT_EQ(lines[3], "< 00");
}

}  // namespace
}  // namespace tavrix::testing
