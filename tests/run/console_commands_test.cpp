// The console's commands on the simulated device: --list (and --json),
// the unit choice, --image, the questions, --quiet, --verbose and the
// outcome line that closes each run.
#include <gtest/gtest.h>

#include <cstdio>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "app/console/commands.h"
#include "app/console/console_host.h"
#include "app/console/device_choice.h"
#include "app/console/device_listing.h"
#include "app/host/outcome_line.h"
#include "app/console/traffic_log.h"
#include "device/protocol.h"
#include "image/image_choice.h"
#include "run_fixture.h"
#include "tests/support/sim_fault.h"

namespace tavrix::testing {
namespace {

// Runs the console's listing and update commands against a simulated bus and compares what they
// print, what they return and what reached the devices. A test first sets up the bus, then the
// console options and the interface, runs a command, and at last reads the temporary files back
// through readAll, which flushes and rewinds so that it returns everything written since the file
// was made. Services, options and the chosen image are shared by the whole process, so the fixture
// puts them back after each test. A few plain tests at the side check the text builders directly,
// without a bus.
std::string readAll(std::FILE* file) {
    std::fflush(file);
    std::rewind(file);
    std::string text;
    for (int c = 0; (c = std::fgetc(file)) != EOF;) text += static_cast<char>(c);
    return text;
}

// --json output is one document that ends its last line; a parse failure
// (invalid UTF-8, a raw control character) leaves a discarded value.
nlohmann::ordered_json parsedListing(const std::string& text) {
    // The test for empty text matters: size() - 1 would wrap round and substr would throw. As it
    // stands, empty text gives "" and simply fails the comparison.
    EXPECT_EQ(text.substr(text.empty() ? 0 : text.size() - 1), "\n") << text;
    // The last argument turns exceptions off, so a bad document comes back as a discarded value
    // that the caller can report together with its text.
    return nlohmann::ordered_json::parse(text, nullptr, false);
}

// The device code 132 is the 0x84 of the plain listing, as JSON has no hexadecimal numbers.
// ordered_json compares objects with their key order, so the order written here is part of the
// expectation.
const nlohmann::ordered_json builtInImageJson = {
    {"source", "built-in"}, {"device_code", 132}, {"version", "1.2"}, {"page_count", 67}};

// The default version 1.0 is older than the built-in image's 1.2, so an update of such a unit goes
// ahead without the downgrade question.
sim::DeviceConfig device(sim::Mode mode, uint8_t major = 1, uint8_t minor = 0) {
    sim::DeviceConfig config;
    config.mode = mode;
    config.versionMajor = major;
    config.versionMinor = minor;
    config.rebootDelayMilliseconds = 1000;
    return config;
}

// Gives each test three temporary files in place of the terminal: standard output, standard error
// and what the user types. GoogleTest builds a new fixture for each test, so they start out empty.
class ConsoleCommands : public RunFixture {
protected:
    std::FILE* out = std::tmpfile();
    std::FILE* errors = std::tmpfile();
    std::FILE* input = std::tmpfile();

    // Undoes whatever a test may have changed for the whole process: the options, a chosen image
    // file and the services. Without this an image chosen in one test would still be in use in the
    // next.
    void TearDown() override {
        std::fclose(out);
        std::fclose(errors);
        std::fclose(input);
        setConsoleOptions(ConsoleOptions{});
        useBuiltInImage();
        resetServices();
    }

    // Starts over with empty files in the middle of a test, so that the next run's output is not
    // mixed with the last one's. The interface was installed with the old files, so install it
    // again before the next run.
    void freshFiles() {
        // Goes over the addresses of the members, because the members themselves must point to the
        // new files; a loop over copies of the pointers would leave them closed.
        for (std::FILE** file : {&out, &errors, &input}) {
            std::fclose(*file);
            *file = std::tmpfile();
        }
    }

    // A unit's place in the vector is its index on the bus, which --index and the sim:: queries
    // then use.
    void useDevices(std::vector<sim::DeviceConfig> devices) {
        sim::BusConfig config;
        config.devices = std::move(devices);
        useBus(config);
    }

    // The console's own user interface in place of the recorder.
    void useConsole(ConsoleOptions options) {
        // The options go in before the interface is installed, the same order as in runConsole.
        setConsoleOptions(options);
        installConsoleInterface(input, errors, false);
    }
};

TEST_F(ConsoleCommands, ListShowsEveryDeviceAndTheImageAndWritesNothing) {
    // A unit in application mode whose serial is not the family's; the listing has to show it as
    // unrecognised and not leave it out.
    sim::DeviceConfig stranger = device(sim::Mode::Application);
    stranger.applicationSerial = "XYZ";
    // The plain listing writes bytes outside printable ASCII as \x and two digits and doubles a
    // backslash, so that the two cannot be confused; a quote inside the name stays as it is.
    stranger.productString = "q\"b\\s\x01\x9B\xE9";  // a C1 control, Latin-1 e acute
    useDevices({device(sim::Mode::Application), device(sim::Mode::Bootloader), stranger});

    EXPECT_EQ(listDevices(false, out, errors), 0);
    EXPECT_EQ(readAll(out),
              "0: application, serial \"2012\", product \"Tavrix Device\"\n"
              "1: bootloader, serial \"ar5w2~\", product \"Tavrix Device\"\n"
              "2: unrecognised, serial \"XYZ\", product \"q\"b\\\\s\\x01\\x9B\\xE9\"\n"
              "image (built-in): device code 0x84, version 1.2, 67 pages\n");
    // The listing may count the devices and read their strings and nothing else. Any other
    // operation in the record, such as a write, fails the test and prints its number.
    for (const sim::CallRecord& call : sim::callRecords())
        EXPECT_TRUE(call.operation == sim::Operation::CountDevices ||
                    call.operation == sim::Operation::GetProductString)
            << static_cast<int>(call.operation);
}

TEST_F(ConsoleCommands, ListAsJsonKeepsWhatADeviceReportsAsUtf8) {
    sim::DeviceConfig stranger = device(sim::Mode::Application);
    // In the JSON form the two high bytes become two UTF-8 bytes each: 0x9B turns into C2 9B and
    // 0xE9 into C3 A9. The bytes below 0x80 stay single.
    stranger.productString = "q\"b\\s\x01\x7F\x9B\xE9";  // DEL, a C1 control, Latin-1 e acute
    useDevices({stranger});
    EXPECT_EQ(listDevices(true, out, errors), 0);
    const std::string text = readAll(out);
    const nlohmann::ordered_json listing = parsedListing(text);
    // Stops before the comparison when the text was no valid JSON, and shows the raw text instead.
    ASSERT_FALSE(listing.is_discarded()) << text;
    // Compared as ordered objects: the keys keep their order too.
    const nlohmann::ordered_json unit = {
        {"index", 0},           {"mode", "application"},
        {"serial", "2012"},     {"product", "q\"b\\s\x01\x7F\xC2\x9B\xC3\xA9"},
        {"port_path", nullptr}, {"access", nullptr}};
    // The device list is built with an explicit array(), since braces round a single JSON value
    // may be read as that value and not as a list of one.
    const nlohmann::ordered_json expected = {{"counted", true},
                                             {"devices", nlohmann::ordered_json::array({unit})},
                                             {"image", builtInImageJson}};
    EXPECT_EQ(listing, expected) << text;
}

// Every byte a device may send comes out as its Latin-1 character, whatever
// the bytes around it: the same device always gives the same text, and the
// document stays valid UTF-8.
TEST(ListingJson, EveryByteBecomesItsLatin1Character) {
    std::string everyByte;
    std::string escapes = "\"";
    // The counter is an unsigned int because an 8-bit one would wrap from 0xFF to 0 and the loop
    // would never end.
    for (unsigned byte = 1; byte <= 0xFF; ++byte) {
        everyByte += static_cast<char>(byte);
        char escape[8];
        std::snprintf(escape, sizeof escape, "\\u%04X", byte);
        escapes += escape;
    }
    // The string begins with its opening quote from above and gets the closing one here, which
    // makes it a complete JSON document.
    const std::string asUtf8 = nlohmann::json::parse(escapes + "\"").get<std::string>();
    EXPECT_EQ(deviceTextAsUtf8(everyByte), asUtf8);

    DeviceListing listing;
    listing.counted = true;
    ListedDevice unit;
    // The listing is filled in by hand, so these flags must say that both strings were read from
    // the device.
    unit.serialRead = unit.productRead = true;
    unit.serial = everyByte;
    // Even a valid UTF-8 sequence is read byte by byte, then a cut one, a surrogate.
    unit.product = "\xC3\xA9 \xC3(\xED\xA0\x80";
    // Set along with the details below, so that the port path and the access show up as text; the
    // unit listed without details above has null for both.
    unit.hasDetails = true;
    unit.details.portPath = "1-2.4";
    listing.devices = {unit};
    const std::string text = listingJson(listing);
    const nlohmann::ordered_json parsed = parsedListing(text);
    ASSERT_FALSE(parsed.is_discarded()) << text;
    const nlohmann::ordered_json& shown = parsed.at("devices").at(0);
    EXPECT_EQ(shown.at("serial"), asUtf8);
    // C3 A9 was already a valid e acute, yet it comes out as two characters: C3 becomes C3 83 and
    // A9 becomes C2 A9. ED A0 80, which UTF-8 forbids, is converted the same way into C3 AD, C2 A0
    // and C2 80.
    EXPECT_EQ(shown.at("product"), "\xC3\x83\xC2\xA9 \xC3\x83(\xC3\xAD\xC2\xA0\xC2\x80");
    EXPECT_EQ(shown.at("port_path"), "1-2.4");
    EXPECT_EQ(shown.at("access"), describe(unit.details.access));
}

TEST_F(ConsoleCommands, ListWithoutDevicesStillShowsTheImageAndSaysNoDevice) {
    useDevices({});
    // An empty bus is a failure for the exit status but not for the output: the document is still
    // complete, and the message goes to the other stream so that it does not spoil the JSON.
    EXPECT_EQ(listDevices(true, out, errors), exitNoDevice);
    EXPECT_EQ(parsedListing(readAll(out)),
              nlohmann::ordered_json({{"counted", true},
                                      {"devices", nlohmann::ordered_json::array()},
                                      {"image", builtInImageJson}}));
    EXPECT_EQ(readAll(errors), "tavrix-update: no device found\n");
}

TEST_F(ConsoleCommands, AFailedCountIsNotNoDevice) {
    sim::BusConfig config;
    config.devices = {device(sim::Mode::Application)};
    // A device is attached, but the call that counts devices fails. The status is the same as for
    // an empty bus, so only "counted": false and the message tell the two apart.
    config.faults = {simFault(sim::FaultKind::CallFails, sim::Operation::CountDevices)};
    useBus(config);
    EXPECT_EQ(listDevices(true, out, errors), exitNoDevice);
    EXPECT_EQ(parsedListing(readAll(out)),
              nlohmann::ordered_json({{"counted", false},
                                      {"devices", nlohmann::ordered_json::array()},
                                      {"image", builtInImageJson}}));
    // Only the start of the message is fixed here; what follows "check " is left open.
    EXPECT_EQ(readAll(errors).rfind("tavrix-update: the device library could not count the "
                                    "devices; check ",
                                    0),
              0u);
}

TEST_F(ConsoleCommands, ListShowsOnlyTheChosenUnit) {
    useDevices({device(sim::Mode::Application), device(sim::Mode::Bootloader)});
    std::string error;
    // An empty port path means that no port was chosen, so the index alone decides.
    ASSERT_TRUE(installUnitChoice(1u, "", error)) << error;
    EXPECT_EQ(listDevices(false, out, errors), 0);
    // The unit keeps its index 1 though it is the only one shown, so the number can be passed to
    // --index again. The image line follows directly, which proves that unit 0 was left out.
    EXPECT_EQ(readAll(out).rfind("1: bootloader, serial \"ar5w2~\", product \"Tavrix Device\"\n"
                                 "image (built-in)",
                                 0),
              0u);
}

// A choice that matches nothing says what it looked for and what is there,
// in --list and in the update's outcome line alike.
TEST_F(ConsoleCommands, AChoiceThatMatchesNothingSaysWhatIsThere) {
    // Each case sets either the index or the port path, never both.
    struct Case {
        const char* scenario;
        std::optional<uint32_t> index;
        const char* portPath;
        const char* said;
    };
    // The hint adapts to what is attached: an index for a unit without a port path, a list of
    // ports where there are several, and "found none" for an empty bus.
    for (const Case& c : {
             Case{"app-older", 5u, "", "no device at index 5; found 1 device (index 0)"},
             Case{"app-older", std::nullopt, "1-1",
                  "no device at port 1-1; found 1 device (no port path)"},
             Case{"station", std::nullopt, "1-9",
                  "no device at port 1-9; found 4 devices: ports 1-1, 1-2, 1-3, 1-4"},
             Case{"no-device", 0u, "", "no device at index 0; found none"},
         }) {
        useScenario(c.scenario);
        // Port paths come from this service. It is set before the choice is installed, because a
        // choice by port is refused when nothing can report ports.
        services().deviceDetails = sim::simulatedDeviceDetails();
        std::string error;
        // Installing the choice succeeds though nothing matches it; the mismatch only shows when
        // the bus is looked at, in the listing or in the update.
        ASSERT_TRUE(installUnitChoice(c.index, c.portPath, error)) << error;
        EXPECT_EQ(listDevices(false, out, errors), exitNoDevice);
        EXPECT_EQ(readAll(errors), std::string("tavrix-update: ") + c.said + "\n");
        // The update gets an empty file, so its text is not searched together with the listing's.
        std::fclose(errors);
        errors = std::tmpfile();
        setConsoleOptions(ConsoleOptions{});
        installConsoleInterface(input, errors, false, out);
        EXPECT_EQ(runConsoleUpdate(), exitNoDevice) << c.said;
        const std::string printed = readAll(errors);
        // The update repeats the listing's words between "not updated: " and a pointer to --list.
        EXPECT_NE(printed.find(std::string("not updated: ") + c.said +
                               "; choose one that tavrix-update --list shows\n"),
                  std::string::npos)
            << printed;
        // Closed and opened again for the next case. The file left after the last one is closed by
        // TearDown.
        std::fclose(errors);
        errors = std::tmpfile();
    }
}

TEST_F(ConsoleCommands, IndexChoosesTheUnitAcrossItsSwitchToTheBootloader) {
    // Two units alike, so nothing but the index can tell which one to take.
    useDevices({device(sim::Mode::Application), device(sim::Mode::Application)});
    std::string error;
    ASSERT_TRUE(installUnitChoice(1u, "", error)) << error;
    EXPECT_EQ(runOnce(), RunOutcome::Updated);
    // A completed update leaves the validation signature in unit 1. Unit 0 must have received no
    // request at all and still be in application mode, which rules out a switch to the bootloader
    // at the wrong unit.
    EXPECT_EQ(sim::deviceSignature(1), validationSignature);
    EXPECT_TRUE(sim::requestsTo(0).empty());
    EXPECT_EQ(sim::deviceMode(0), sim::Mode::Application);
}

TEST_F(ConsoleCommands, WithoutAChoiceTheNoteNamesTheUnitTakenWhenThereAreSeveral) {
    useDevices({device(sim::Mode::Application), device(sim::Mode::Bootloader)});
    // The note is for the case where the user made no choice and several units are attached. It
    // names the first one and the option to pick another; with a single unit there is nothing to
    // choose and the text is empty.
    EXPECT_EQ(chosenUnitNote(takeDeviceListing()),
              "2 devices of the family are attached; updating index 0 (application). Choose "
              "another with --index N (see --list).");
    useDevices({device(sim::Mode::Application)});
    EXPECT_EQ(chosenUnitNote(takeDeviceListing()), "");
}

TEST_F(ConsoleCommands, PathNeedsALibraryThatReportsPortPaths) {
    std::string error;
    // No bus with device details was set up here, so the choice must fail at once, with a reason,
    // and not later as a device that was not found.
    EXPECT_FALSE(installUnitChoice(std::nullopt, "1-2", error));
    EXPECT_NE(error.find("port paths"), std::string::npos);
}

TEST_F(ConsoleCommands, AnImageFileReplacesTheBuiltInOneOnlyWhenAccepted) {
    // A refused file must leave the choice of image untouched, hence the check that the built-in
    // one is still in use.
    EXPECT_FALSE(chooseImageFile(TAVRIX_TEST_DATA "/no-end-record.hex", errors));
    EXPECT_NE(readAll(errors).find("refused: no end-of-file record"), std::string::npos);
    EXPECT_TRUE(builtInImageInUse());

    sim::DeviceConfig unit = device(sim::Mode::Bootloader);
    // The unit gets the device code of the image file. With another code the update would stop
    // before anything is written, as the "device code" case further down shows.
    unit.deviceCode = 0x83;
    useDevices({unit});
    ASSERT_TRUE(chooseImageFile(TAVRIX_TEST_DATA "/image-0x83-v3.4.hex", errors));
    EXPECT_EQ(runOnce(), RunOutcome::Updated);
    const FlashImage flash = sim::deviceFlash(0);
    // Offset 0x1200 is the start of page 9 at 512 bytes a page; the sixteenth byte there shows
    // that the file's data was written.
    EXPECT_EQ(flash[0x1200 + 0x0F], 0x0F);
    // Page 0x3E starts at 0x7C00, so the device code lies at 0x7DFB and the version 3.4 in the two
    // bytes after it, at 0x7DFC and 0x7DFD.
    EXPECT_EQ(flash[0x3E * 512 + 0x1FB], 0x83);
    EXPECT_EQ(flash[0x3E * 512 + 0x1FC], 3);
    EXPECT_EQ(flash[0x3E * 512 + 0x1FD], 4);
}

TEST_F(ConsoleCommands, YesAnswersTheDowngradeAfterALineThatSaysWhatIsAtStake) {
    useScenario("newer-firmware");
    // The options are set by position: the first is quiet, the second answers yes, and the third
    // is the name the messages use for the image.
    useConsole(ConsoleOptions{false, true, "this image", false, {}});
    EXPECT_EQ(runOnce(), RunOutcome::Updated);
    const std::string printed = readAll(errors);
    // The reason comes on a line of its own before the question, and the answer given by the
    // option is marked with (--yes), so a log shows that nobody typed it.
    EXPECT_NE(
        printed.find(
            "\nthe device runs 2.0; this image carries 1.2: writing it replaces "
            "newer firmware with older\n"
            "??? Ok?: Replacing with an older firmare: write this image anyway? [y/N] y (--yes)\n"),
        std::string::npos)
        << printed;
}

// The console's own user interface and diagnostics, and runConsoleUpdate
// with its outcome line; the simulated device in virtual time.
class ConsoleRun : public ConsoleCommands {
protected:
    // Runs one whole update and returns what went to standard error; standard output stays in its
    // file for the test to read. Call freshFiles before a second run in the same test, or the
    // files still hold the text of the first.
    std::string runConsole(const std::string& scenario, ConsoleOptions options,
                           const std::string& typed, int expectedStatus) {
        useScenario(scenario);
        std::fputs(typed.c_str(), input);
        // The typed text was written to the same stream that the console reads. Going back to the
        // start makes it readable, and C requires such a step between writing and reading.
        std::rewind(input);
        setConsoleOptions(options);
        installConsoleInterface(input, errors, false, out);
        EXPECT_EQ(runConsoleUpdate(), expectedStatus) << scenario;
        return readAll(errors);
    }
    // Skips the closing newlines and returns the line before them. For "a\nb\n" end is 2 and start
    // 1, which gives "b". With a single line, "ab\n", start is npos, so end - start wraps to 2 and
    // the whole "ab" is taken. Empty text gives an empty string.
    static std::string lastLine(const std::string& text) {
        const std::size_t end = text.find_last_not_of('\n');
        const std::size_t start = text.rfind('\n', end);
        return text.substr(start == std::string::npos ? 0 : start + 1, end - start);
    }
};

TEST_F(ConsoleRun, AnsweringFromAPipeEchoesTheAnswerAndObeysIt) {
    // The question is printed even though nobody sits at a terminal, so that the log reads like a
    // dialogue. It must be followed directly by the echo.
    const std::string stake =
        "the device runs 2.0; this image carries 1.2: writing it replaces newer firmware with "
        "older\n??? Ok?: Replacing with an older firmare: write this image anyway? [y/N] ";
    struct Case {
        const char* typed;
        const char* echoed;
        int status;
    };
    // Upper case and blanks round an answer do not matter, and the echo shows it trimmed. An empty
    // line and the end of the input both count as no, each with its own words, so a run without
    // input never writes older firmware by accident.
    for (const Case& c : {Case{"y\n", "y\n", exitUpdated}, Case{" Yes \n", "Yes\n", exitUpdated},
                          Case{"n\n", "n\n", exitNotUpdated},
                          Case{"\n", "(empty line: no)\n", exitNotUpdated},
                          Case{"", "(end of input: no)\n", exitNotUpdated}}) {
        const std::string printed = runConsole("newer-firmware", ConsoleOptions{}, c.typed, c.status);
        EXPECT_NE(printed.find(stake + c.echoed), std::string::npos) << c.typed << printed;
        freshFiles();
    }
}

TEST_F(ConsoleRun, DiagnosticLinesNeverRunTogether) {
    // The option answers the question, so nothing is typed. The diagnostics go to standard output,
    // apart from the messages on standard error.
    runConsole("newer-firmware", ConsoleOptions{false, true, "this image", false, {}}, "", exitUpdated);
    EXPECT_EQ(readAll(out),
              "Bootload is enabled\nApplication Version: 2.0\n\nReplacing with an older firmare ?\n"
              "Application Version: 1.2\n");
    freshFiles();
    // After a no the run ends before the image's version is printed, so the text stops at the
    // question's line, which must still get its newline.
    runConsole("newer-firmware", ConsoleOptions{}, "n\n", exitNotUpdated);
    // Ended at the run's end too.
    EXPECT_EQ(readAll(out),
              "Bootload is enabled\nApplication Version: 2.0\n\nReplacing with an older firmare ?\n");
}

TEST_F(ConsoleRun, AnImageWithoutVersionIsExplainedBeforeItsQuestion) {
    useScenario("bootloader");
    setConsoleOptions(ConsoleOptions{false, false, "the image file", false, {}});
    installConsoleInterface(input, errors, false, out);
    // The device's version comes first and the image's second; 0xFF for both parts means that the
    // image has no version.
    explainVersions(1, 0, 0xFF, 0xFF);
    // Nothing was written to the input file, so the question meets the end of the input and takes
    // that as no.
    EXPECT_EQ(askQuestion("Error", " "), Answer::No);
    EXPECT_EQ(readAll(errors),
              "the image file carries no version; the device runs 1.0\n"
              "??? Error: write the image file anyway? [y/N] (end of input: no)\n");
}

TEST_F(ConsoleRun, QuietKeepsWarningsAndTheOutcomeLineOnly) {
    // The whole text is compared, so any progress or explanation that slips through in quiet mode
    // fails the test. The empty standard output is checked just after.
    EXPECT_EQ(
        runConsole("crc-failure", ConsoleOptions{true, false, "this image", false, {}}, "", exitNotUpdated),
        "*** WARNING: CRC Mismatch on Page\n"
        "not updated at page 1 of 67: the device waits in its bootloader without complete firmware; run "
        "tavrix-update again\n");
    EXPECT_EQ(readAll(out), "");
}

TEST_F(ConsoleRun, TheOutcomeLineSaysWhatWasDoneOrWhereTheDeviceIsLeft) {
    struct Case {
        const char* scenario;
        const char* typed;
        int status;
        const char* outcome;  // the start of the last line
    };
    // A unit that was running its application is named by its serial, 2012, while one found in its
    // bootloader is only "the device". Each refusal or failure says where the unit is left and
    // what to do next, and an empty bus has a status of its own.
    for (const Case& c : {
             Case{"app-older", "", exitUpdated,
                  "updated 2012: 1.0 -> 1.2, 67 pages, "},
             Case{"bootloader", "", exitUpdated, "updated the device: 1.0 -> 1.2, 67 pages, "},
             Case{"newer-firmware", "n\n", exitNotUpdated,
                  "not updated, nothing written: the device waits in its bootloader; "
                  "power-cycle it to start its firmware again, or run tavrix-update again"},
             Case{"never-returns", "", exitNotUpdated,
                  "not updated: the device did not come back in its bootloader; unplug it, plug "
                  "it in again and run tavrix-update again"},
             Case{"no-device", "", exitNoDevice,
                  "not updated: no device found; connect one and run tavrix-update again"},
         }) {
        // Only the beginning is compared, because a successful line goes on with the time the run
        // took. The part after the time is looked for separately below.
        const std::string line = lastLine(runConsole(c.scenario, ConsoleOptions{}, c.typed, c.status));
        EXPECT_EQ(line.rfind(c.outcome, 0), 0u) << c.scenario << ": " << line;
        if (c.status == exitUpdated) {
            EXPECT_NE(line.find(" s, signature verified"), std::string::npos) << line;
        }
        freshFiles();
    }
}

// Where a run failed goes into the outcome line only; the warnings keep
// their texts.
TEST_F(ConsoleRun, TheOutcomeLineSaysWhereTheRunFailed) {
    struct Case {
        const char* name;
        uint8_t deviceCode;
        std::vector<sim::Fault> faults;
        const char* warning;
        const char* outcome;
    };
    // Builds a fault that strikes only writes carrying the WriteBlock command; occurrence picks
    // which of them.
    const auto onWriteBlock = [](sim::FaultKind kind, unsigned occurrence) {
        return simFault(kind, sim::Operation::WriteBytes,
                        static_cast<int>(BootloaderCommand::WriteBlock), occurrence);
    };
    // A page takes two block writes, so the fifth falls into page 3 (blocks 5 and 6) and the
    // twentieth ends page 10. The wrong CRC set to occurrence 4 shows up at page 4. The device
    // code case needs no fault: the unit has 0x83, the image is for 0x84, and the run stops before
    // it writes.
    for (const Case& c : {
             Case{"crc",
                  0x84,
                  {onWriteBlock(sim::FaultKind::WrongCrc, 4)},
                  "*** WARNING: CRC Mismatch on Page\n",
                  "not updated at page 4 of 67: the device waits in its bootloader without complete "
                  "firmware; run tavrix-update again"},
             Case{"write",
                  0x84,
                  {onWriteBlock(sim::FaultKind::BadStatus, 5)},
                  "*** WARNING: Error Writing Page\n",
                  "not updated at page 3 of 67: the device waits in its bootloader without complete "
                  "firmware; run tavrix-update again"},
             Case{"device code",
                  0x83,
                  {},
                  "*** WARNING: The device code in the hex file does not match the selected "
                  "device!\n",
                  "not updated, nothing written (the image is for device code 0x84, the device "
                  "has 0x83): the device waits in its bootloader; run tavrix-update again"},
             Case{"unplugged",
                  0x84,
                  {onWriteBlock(sim::FaultKind::Unplugged, 20)},
                  "*** WARNING: Error Writing Page\n",
                  "not updated at page 10 of 67, the unit left the bus: plugged in again, it waits in "
                  "its bootloader without complete firmware; run tavrix-update again"},
         }) {
        // The bus is put together by hand because useDevices has no place for faults.
        sim::BusConfig config;
        config.devices = {device(sim::Mode::Bootloader)};
        config.devices[0].deviceCode = c.deviceCode;
        config.faults = c.faults;
        useBus(config);
        setConsoleOptions(ConsoleOptions{});
        installConsoleInterface(input, errors, false, out);
        // Losing the unit in the middle of the run also gives exitNotUpdated and not exitNoDevice,
        // since a device was there when the run began.
        EXPECT_EQ(runConsoleUpdate(), exitNotUpdated) << c.name;
        const std::string printed = readAll(errors);
        EXPECT_NE(printed.find(c.warning), std::string::npos) << c.name << ": " << printed;
        // No time appears in a failure, so the line can be compared as a whole.
        EXPECT_EQ(lastLine(printed), c.outcome) << c.name;
        freshFiles();
    }
}

TEST(ImageFacts, AnImageWithoutVersionHasNoVersionNotANumber) {
    ImageSummary image;
    // The device code comes first, then the two parts of the version, both 0xFF for none. Printed
    // as a number they would read 255.255.
    image.identity = {0x84, 0xFF, 0xFF};
    image.lastPage = 0x4F;
    image.pageCount = 67;
    EXPECT_NE(imageInfoText(image, "built-in").find("\nversion: no version\n"), std::string::npos);
    DeviceListing listing;
    listing.image = image;
    const auto json = nlohmann::ordered_json::parse(listingJson(listing));
    // A program that reads the JSON gets null and so need not know the words "no version", which
    // are kept for people.
    EXPECT_TRUE(json["image"]["version"].is_null()) << json.dump();
    EXPECT_EQ(questionStakeText("this image", 1, 0, 0xFF, 0xFF),
              "this image carries no version; the device runs 1.0");
}

TEST(OutcomeLine, AnImageWithoutVersionUpdatesToNoVersion) {
    RunReport report;
    // Only the major part is set; the expected 1.0 relies on the minor part being zero in a new
    // report.
    report.deviceInfoRead = true;
    report.deviceVersionMajor = 1;
    report.image.versionMajor = 0xFF;
    report.image.versionMinor = 0xFF;
    report.imagePages = 67;
    // The duration is given in milliseconds and shown with one decimal: 8432 becomes 8.4 s. The
    // empty port path leaves out the " at ..." part.
    EXPECT_EQ(outcomeLine(RunOutcome::Updated, report, UnitSeen{"2012", ""}, 8432),
              "updated 2012: 1.0 -> no version, 67 pages, 8.4 s, signature verified");
}

// The note on the unit taken and the outcome line share one listing: over
// libusb each listing opens every device for its strings.
TEST_F(ConsoleRun, OneListingBeforeTheRun) {
    // Counts the calls that count devices, up to the first write to a device. Later ones belong to
    // the update itself and would blur the comparison.
    const auto countsBeforeTheFirstWrite = [] {
        unsigned counts = 0;
        for (const sim::CallRecord& call : sim::callRecords()) {
            if (call.operation == sim::Operation::WriteBytes) break;
            // The comparison yields 0 or 1, so only CountDevices calls add to the sum.
            counts += call.operation == sim::Operation::CountDevices;
        }
        return counts;
    };
    const std::vector<sim::DeviceConfig> two = {device(sim::Mode::Application),
                                                device(sim::Mode::Application)};
    useDevices(two);
    // First an update without the console's own steps, as a baseline. Its calls are counted before
    // the bus is set up again for the second run.
    EXPECT_EQ(runOnce(), RunOutcome::Updated);
    const unsigned runAlone = countsBeforeTheFirstWrite();

    useDevices(two);
    setConsoleOptions(ConsoleOptions{});
    installConsoleInterface(input, errors, false, out);
    // This is the one call here that passes true, and the one that expects the note on the unit
    // taken.
    EXPECT_EQ(runConsoleUpdate(true), exitUpdated);
    // Exactly one more count than the bare run: the note and the outcome line must share it. The
    // difference is tested and not a fixed number, so the update may change how often it looks at
    // the bus.
    EXPECT_EQ(countsBeforeTheFirstWrite(), runAlone + 1);
    EXPECT_NE(readAll(errors).find("2 devices of the family are attached; updating index 0"),
              std::string::npos);
}

TEST(OutcomeLine, NamesThePortAndTheTimeOfAnUpdate) {
    RunReport report;
    report.deviceInfoRead = true;
    report.deviceVersionMajor = 1;
    report.image.versionMajor = 1;
    report.image.versionMinor = 2;
    report.imagePages = 67;
    // With a port path the unit is named by serial and port, "2012 at 1-2", which tells units
    // apart at a bench with several.
    EXPECT_EQ(outcomeLine(RunOutcome::Updated, report, UnitSeen{"2012", "1-2"}, 8432),
              "updated 2012 at 1-2: 1.0 -> 1.2, 67 pages, 8.4 s, signature verified");
}

TEST_F(ConsoleCommands, VerboseShowsEachRequestAndReplyInHex) {
    useScenario("bootloader");
    std::vector<std::string> lines;
    // Wraps the library that useScenario installed and puts the wrapper in its place, so this has
    // to come after the scenario and before the run. The callback keeps a reference to lines,
    // which must therefore outlive the run.
    services().library = tracedDeviceLibrary(
        services().library, [&lines](const std::string& line) { lines.push_back(line); });
    EXPECT_EQ(runOnce(), RunOutcome::Updated);
    // The lines are indexed below, so a shorter trace has to end the test here.
    ASSERT_GE(lines.size(), 4u);
    // '>' marks what goes to the device and '<' what comes back, one line each in the order of the
    // traffic.
    EXPECT_EQ(lines[0], "> 00");                          // GetInfo
    EXPECT_EQ(lines[1], "< 54 56 42 4C 01 00 55 AA 84");  // its information reply
    EXPECT_EQ(lines[2], "> 06 A5 5A");                    // SetFlashKeys
    EXPECT_EQ(lines[3], "< 00");
}

}  // namespace
}  // namespace tavrix::testing
