// The command line: GNU forms, what each option means, and the usage
// errors that must stop the program before it touches a device.
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "app/console/command_line.h"

namespace tavrix {
namespace {

CommandLineParse parse(std::vector<std::string> args) { return parseCommandLine(args); }

TEST(CommandLine, TakesValuesInBothGnuFormsAndShortOptions) {
    const CommandLineParse spaced = parse({"--device-library", "/lib/x.so", "--index", "2"});
    const CommandLineParse joined = parse({"--device-library=/lib/x.so", "--index=2"});
    for (const CommandLineParse& p : {spaced, joined}) {
        ASSERT_TRUE(p.ok) << p.standardError;
        EXPECT_EQ(p.options.device.libraryPath, "/lib/x.so");
        ASSERT_TRUE(p.options.index.has_value());
        EXPECT_EQ(*p.options.index, 2u);
    }
    const CommandLineParse scenario = parse({"--scenario=bootloader", "-q", "-y", "--console"});
    ASSERT_TRUE(scenario.ok) << scenario.standardError;
    EXPECT_TRUE(scenario.options.device.simulate);
    EXPECT_EQ(scenario.options.device.scenario, "bootloader");
    EXPECT_TRUE(scenario.options.quiet && scenario.options.answerYes && scenario.options.console);

    EXPECT_EQ(parse({"-V"}).options.action, Action::Version);
    EXPECT_EQ(parse({"-l", "--json", "--simulate"}).options.action, Action::List);
    EXPECT_EQ(parse({"--image-info"}).options.action, Action::ImageInfo);
    EXPECT_EQ(parse({"--image-info", "a.hex"}).options.imageInfoFile, "a.hex");
    EXPECT_EQ(parse({"--path", "1-2.4"}).options.portPath, "1-2.4");
    EXPECT_EQ(parse({"--image", "a.hex", "--"}).options.imageFile, "a.hex");
}

TEST(CommandLine, SimulateTakesAnOptionalScenario) {
    const CommandLineParse plain = parse({"--simulate"});
    ASSERT_TRUE(plain.ok);
    EXPECT_TRUE(plain.options.device.simulate);
    EXPECT_EQ(plain.options.device.scenario, "app-older");
    const CommandLineParse named = parse({"--simulate=crc-failure", "--console"});
    ASSERT_TRUE(named.ok);
    EXPECT_EQ(named.options.device.scenario, "crc-failure");
    EXPECT_TRUE(named.options.console);
    EXPECT_FALSE(parse({}).options.device.simulate);
}

TEST(CommandLine, HelpIsGroupedAndNamesEveryExitStatus) {
    const CommandLineParse help = parse({"--help"});
    ASSERT_TRUE(help.ok);
    EXPECT_EQ(help.options.action, Action::Help);
    for (const char* text : {"General:", "Device:", "Looking:", "Image:", "--device-library",
                             "--path", "--image-info", "4 device present but not accessible",
                             "64 bad command line"})
        EXPECT_NE(help.standardOutput.find(text), std::string::npos) << text;
}

struct UsageCase {
    std::vector<std::string> args;
    const char* message;  // a part of the error
};

void PrintTo(const UsageCase& c, std::ostream* out) {
    for (const std::string& arg : c.args) *out << "'" << arg << "' ";
}

class UsageError : public ::testing::TestWithParam<UsageCase> {};

TEST_P(UsageError, IsRefusedWithAReason) {
    const CommandLineParse p = parseCommandLine(GetParam().args);
    EXPECT_FALSE(p.ok);
    EXPECT_EQ(p.standardError.rfind("tavrix-update: ", 0), 0u) << p.standardError;
    EXPECT_NE(p.standardError.find(GetParam().message), std::string::npos) << p.standardError;
}

INSTANTIATE_TEST_SUITE_P(
    Arguments, UsageError,
    ::testing::Values(UsageCase{{"--bogus", "--help"}, "--bogus"},
                      UsageCase{{"--help", "stray"}, "stray"},
                      UsageCase{{"--device-library", ""}, "--device-library needs a path"},
                      UsageCase{{"--device-library"}, "--device-library"},
                      UsageCase{{"--simulate=nonsense"}, "unknown scenario 'nonsense'"},
                      UsageCase{{"--simulate", "--device-library", "x.so"}, "exclude each other"},
                      UsageCase{{"--quiet", "--verbose"}, "exclude each other"},
                      UsageCase{{"--index", "1", "--path", "1-2"}, "exclude each other"},
                      UsageCase{{"--index", "-1"}, "--index needs a device index"},
                      UsageCase{{"--index", "2x"}, "--index needs a device index"},
                      UsageCase{{"--path", "1-2", "--simulate"}, "--path needs the USB device layer"},
                      UsageCase{{"--json"}, "--json goes with --list"},
                      UsageCase{{"--list", "--image-info"}, "exclude each other"},
                      UsageCase{{"--image", ""}, "--image needs a file name"}));

}  // namespace
}  // namespace tavrix
