// The command line: GNU forms, what each option means, and the usage
// errors that must stop the program before it touches a device.
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "app/console/command_line.h"

namespace tavrix {
namespace {

// Feeds argument lists to parseCommandLine and checks the CommandLineParse that comes back: the ok
// flag, the options that were set, and the text for standard output or standard error. The lists
// hold arguments only, without the program's name in front. Accepted command lines come first, one
// test per group of options. Refused ones follow as two parameterised suites: one compares the
// whole message, the other looks for a fragment of it. Each parse starts from its own list, so the
// cases can run in any order.
CommandLineParse parse(std::vector<std::string> args) { return parseCommandLine(args); }

// The same settings are written once with a space and once with '=', and both must give equal
// results. The rest covers short options and the way an option implies an action or a mode.
TEST(CommandLine, TakesValuesInBothGnuFormsAndShortOptions) {
    const CommandLineParse spaced = parse({"--device-library", "/lib/x.so", "--index", "2"});
    const CommandLineParse joined = parse({"--device-library=/lib/x.so", "--index=2"});
    for (const CommandLineParse& p : {spaced, joined}) {
        // ASSERT ends the test here and prints the parser's own message, as the options of a
        // refused line would only add misleading failures.
        ASSERT_TRUE(p.ok) << p.standardError;
        EXPECT_EQ(p.options.device.libraryPath, "/lib/x.so");
        // Checked with ASSERT because the next line dereferences the optional, which is undefined
        // when it is empty.
        ASSERT_TRUE(p.options.index.has_value());
        EXPECT_EQ(*p.options.index, 2u);
    }
    const CommandLineParse scenario = parse({"--scenario=bootloader", "-q", "-y", "--console"});
    ASSERT_TRUE(scenario.ok) << scenario.standardError;
    // --scenario was given without --simulate, so naming a scenario is enough to switch simulation
    // on.
    EXPECT_TRUE(scenario.options.device.simulate);
    EXPECT_EQ(scenario.options.device.scenario, "bootloader");
    EXPECT_TRUE(scenario.options.quiet && scenario.options.answerYes && scenario.options.console);

    EXPECT_EQ(parse({"-V"}).options.action, Action::Version);
    // --json and --simulate only qualify the listing; the action still comes from -l.
    EXPECT_EQ(parse({"-l", "--json", "--simulate"}).options.action, Action::List);
    // The file operand is optional: without one the action is still ImageInfo, and with one the
    // name lands in imageInfoFile.
    EXPECT_EQ(parse({"--image-info"}).options.action, Action::ImageInfo);
    EXPECT_EQ(parse({"--image-info", "a.hex"}).options.imageInfoFile, "a.hex");
    EXPECT_EQ(parse({"--path", "1-2.4"}).options.portPath, "1-2.4");
    // A closing "--" with nothing after it is accepted and adds no operand.
    EXPECT_EQ(parse({"--image", "a.hex", "--"}).options.imageFile, "a.hex");
}

TEST(CommandLine, ManyUnitsTakeSeveralPorts) {
    // --path may be repeated here, in either spelling, because --all serves several units. The
    // refusal table below holds the opposite case, where two ports without such an action are an
    // error.
    const CommandLineParse all =
        parse({"--all", "--json", "-y", "--simulate=station", "--path", "1-1", "--path=1-3"});
    ASSERT_TRUE(all.ok) << all.standardError;
    EXPECT_EQ(all.options.action, Action::All);
    EXPECT_TRUE(all.options.json && all.options.answerYes);
    // The ports keep the order in which they were typed. They go into the list portPaths, while an
    // action on one unit reads the single portPath.
    EXPECT_EQ(all.options.portPaths, (std::vector<std::string>{"1-1", "1-3"}));
    EXPECT_EQ(parse({"--station", "-q"}).options.action, Action::Station);
    // A port named twice is served by one unit process, not two at once.
    EXPECT_EQ(parse({"--station", "--path", "1-1", "--path=1-2", "--path", "1-1"}).options.portPaths,
              (std::vector<std::string>{"1-1", "1-2"}));
    // A station's unit follows the port it was given, on the simulated bus too.
    const CommandLineParse unit = parse({"--station-unit", "--simulate=fleet", "--path", "1-8"});
    // --station-unit serves one port, so its path is expected in portPath and not in the list that
    // --station fills.
    ASSERT_TRUE(unit.ok) << unit.standardError;
    EXPECT_EQ(unit.options.action, Action::StationUnit);
    EXPECT_EQ(unit.options.portPath, "1-8");
}

TEST(CommandLine, HistoryTakesItsFiltersAndAFormat) {
    // The filters mix the '=' and the spaced form on purpose, and the two flags --csv and
    // --summary stand between the action and its values to show that they take none.
    const CommandLineParse history =
        parse({"--history", "--csv", "--summary", "--since=2027-01-01", "--until", "2027-01-05",
               "--path", "1-2", "--result", "not-updated", "--record", "/tmp/u.sqlite"});
    ASSERT_TRUE(history.ok) << history.standardError;
    // A reference into history, which lives to the end of the test; binding to the temporary
    // result of a parse call's member would be easier to get wrong.
    const CommandLine& o = history.options;
    EXPECT_EQ(o.action, Action::History);
    EXPECT_TRUE(o.history.csv && o.history.summary);
    EXPECT_EQ(o.history.since, "2027-01-01");
    EXPECT_EQ(o.history.until, "2027-01-05");
    EXPECT_EQ(o.history.result, "not-updated");
    // The port filter of the history shares the field portPath with the choice of a device.
    EXPECT_EQ(o.portPath, "1-2");
    EXPECT_EQ(o.recordPath, "/tmp/u.sqlite");
    // --no-record and --station-name belong to an update, so they are tried with --console and not
    // with --history.
    const CommandLineParse update = parse({"--console", "--no-record", "--station-name", "line-3"});
    ASSERT_TRUE(update.ok) << update.standardError;
    EXPECT_TRUE(update.options.noRecord);
    EXPECT_EQ(update.options.stationName, "line-3");
    EXPECT_TRUE(parse({"--image-info", "--json"}).ok);
}

// The scenario is optional, so the parser has to tell a bare --simulate from one with a value.
// Bare, it falls back to "app-older"; in the '=' form the text after the sign is the scenario.
TEST(CommandLine, SimulateTakesAnOptionalScenario) {
    const CommandLineParse plain = parse({"--simulate"});
    ASSERT_TRUE(plain.ok);
    EXPECT_TRUE(plain.options.device.simulate);
    EXPECT_EQ(plain.options.device.scenario, "app-older");
    const CommandLineParse named = parse({"--simulate=crc-failure", "--console"});
    ASSERT_TRUE(named.ok);
    EXPECT_EQ(named.options.device.scenario, "crc-failure");
    // The option after the scenario must still count as an option of its own and not be swallowed
    // as a value.
    EXPECT_TRUE(named.options.console);
    // An empty command line must not end up on the simulated device, since simulation has to be
    // asked for.
    EXPECT_FALSE(parse({}).options.device.simulate);
}

TEST(CommandLine, HelpStartsWithUsageFitsEightyColumnsAndNamesEveryOption) {
    const CommandLineParse help = parse({"--help"});
    ASSERT_TRUE(help.ok);
    EXPECT_EQ(help.options.action, Action::Help);
    const std::string& text = help.standardOutput;
    // rfind with position 0 can match only at the very start, so this is a prefix test: it gives 0
    // on a match and npos otherwise.
    EXPECT_EQ(text.rfind("Usage: tavrix-update ", 0), 0u);
    // Three newlines in a row would be two blank lines; one blank line between sections is
    // allowed.
    EXPECT_EQ(text.find("\n\n\n"), std::string::npos);
    std::size_t start = 0;
    // Walks the text newline by newline, and end - start is the line's length without its newline.
    // For "ab\ncd\n" it measures 0 to 2, then 3 to 5, and stops when find returns npos. Text after
    // the last newline is not measured, and the length counts bytes.
    for (std::size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1)
        EXPECT_LE(end - start, 80u) << text.substr(start, end - start);
    // The strings are matched as printed, with their commas, spaces and brackets, so a change to
    // the layout of an option's heading in the help must be made here too. The last three are
    // pieces of the exit status table.
    for (const char* option :
         {"-h, --help", "-V, --version", "--console", "-y, --yes", "-q, --quiet", "-v, --verbose",
          "--simulate[=SCENARIO]", "--scenario SCENARIO", "--device-library PATH", "--index N",
          "--path PORTPATH", "-l, --list", "--json", "--image-info [FILE]", "--image FILE",
          "4 device present but not", "64 bad command line", "128+N"})
        EXPECT_NE(text.find(option), std::string::npos) << option;
}

TEST(CommandLine, DoubleDashEndsTheOptionsAndOnlyImageInfoTakesAnOperand) {
    // The file name starts with a dash. Without the "--" before it, it would be read as short
    // options.
    const CommandLineParse info = parse({"--image-info", "--", "-dash.hex"});
    ASSERT_TRUE(info.ok) << info.standardError;
    EXPECT_EQ(info.options.action, Action::ImageInfo);
    EXPECT_EQ(info.options.imageInfoFile, "-dash.hex");
    const CommandLineParse list = parse({"--list", "--index", "1"});
    // --index normally picks the unit to update; here it must be accepted next to --list as well.
    ASSERT_TRUE(list.ok) << list.standardError;
    ASSERT_TRUE(list.options.index.has_value());  // honoured: --list shows that unit only
}

// One refused command line for the UsageError suite. The message need only occur somewhere in the
// error, so the table can stay short where the full wording does not matter.
struct UsageCase {
    std::vector<std::string> args;
    const char* message;  // a part of the error
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// UsageCase. Without it a failing case would be shown as raw bytes. The quotes make an empty
// argument visible as ''.
void PrintTo(const UsageCase& c, std::ostream* out) {
    for (const std::string& arg : c.args) *out << "'" << arg << "' ";
}

// Has no set-up of its own; it only ties the parameter type to the TEST_P below.
class UsageError : public ::testing::TestWithParam<UsageCase> {};

TEST_P(UsageError, IsRefusedWithAReason) {
    const CommandLineParse p = parseCommandLine(GetParam().args);
    EXPECT_FALSE(p.ok);
    // Every refusal must open with the program's name, whatever the rest says.
    EXPECT_EQ(p.standardError.rfind("tavrix-update: ", 0), 0u) << p.standardError;
    EXPECT_NE(p.standardError.find(GetParam().message), std::string::npos) << p.standardError;
}

// CLI11's own faults in one voice, GNU's, with the option as typed and one
// line that points to --help.
struct GnuCase {
    std::vector<std::string> args;
    // Only the middle of the message: the test adds the program's name in front and the pointer to
    // --help behind.
    const char* standardError;
};

class GnuUsageError : public ::testing::TestWithParam<GnuCase> {};

TEST_P(GnuUsageError, SpeaksAsGnuProgramsDo) {
    const CommandLineParse p = parseCommandLine(GetParam().args);
    EXPECT_FALSE(p.ok);
    // Compares the whole text, so extra lines fail as well. For {"-x"} it expects "tavrix-update:
    // unrecognized option '-x'", a newline and the --help line, with no newline at the end.
    EXPECT_EQ(p.standardError, std::string("tavrix-update: ") + GetParam().standardError +
                                   "\nTry 'tavrix-update --help' for more information.");
}

// Several rules meet here. An unknown option wins over --help and --list, and its '=1' is left out
// of the message. A token that looks like an option is not taken as the value of --image.
// Repeating an option is an error even when the two spellings differ, and shortened names such as
// --ima are not completed. The lambda names the cases by their position, because test names may
// not hold dashes.
INSTANTIATE_TEST_SUITE_P(
    Options, GnuUsageError,
    ::testing::Values(
        GnuCase{{"--bogus"}, "unrecognized option '--bogus'"},
        GnuCase{{"--help", "--bogus"}, "unrecognized option '--bogus'"},
        GnuCase{{"--bogus=1", "--list"}, "unrecognized option '--bogus'"},
        GnuCase{{"-x"}, "unrecognized option '-x'"},
        GnuCase{{"--image"}, "option '--image' requires a value"},
        GnuCase{{"--image", "--list"}, "option '--image' requires a value"},
        GnuCase{{"--image", "a", "--image", "b"}, "option '--image' given more than once"},
        GnuCase{{"--index=1", "--index", "2"}, "option '--index' given more than once"},
        GnuCase{{"--ima", "v1-0.hex"}, "unrecognized option '--ima'"}),
    [](const auto& param) { return std::to_string(param.index); });

// Each entry pairs a command line with a piece of its error. Where two options conflict the piece
// often names both, and the order in the text need not be the typed order: {"--console",
// "--station"} and {"--all", "--console"} both blame --console. In {"--simulate", "app-older",
// "y"} only 'y' is called unexpected, so the word after a spaced --simulate is taken as its
// scenario. GoogleTest numbers the cases itself, so a new entry in the middle shifts the names of
// those after it.
INSTANTIATE_TEST_SUITE_P(
    Arguments, UsageError,
    ::testing::Values(UsageCase{{"--bogus", "--help"}, "--bogus"},
                      UsageCase{{"--help", "stray"}, "stray"},
                      UsageCase{{"extra"}, "unexpected operand 'extra'"},
                      UsageCase{{"--list", "extra"}, "unexpected operand 'extra'"},
                      UsageCase{{"--simulate", "app-older", "y"}, "unexpected operand 'y'"},
                      UsageCase{{"--device-library", ""}, "--device-library needs a value"},
                      UsageCase{{"--device-library"}, "--device-library"},
                      UsageCase{{"--simulate=nonsense"}, "unknown scenario 'nonsense'"},
                      UsageCase{{"--simulate", "--device-library", "x.so"}, "exclude each other"},
                      UsageCase{{"--quiet", "--verbose"}, "exclude each other"},
                      UsageCase{{"--index", "1", "--path", "1-2"}, "exclude each other"},
                      UsageCase{{"--index", "-1"}, "--index needs a device index"},
                      UsageCase{{"--index", "2x"}, "--index needs a device index"},
                      UsageCase{{"--path", "1-2", "--device-library", "x.so"},
                                "--path needs a device layer that tells port paths"},
                      UsageCase{{"--json"}, "--json goes with --list, --image-info, --history, --all or --station"},
                      // The record's options, where they apply.
                      UsageCase{{"--record", "a", "--no-record"}, "--record and --no-record exclude"},
                      UsageCase{{"--since", "2027-01-05"}, "--since goes with --history"},
                      UsageCase{{"--simulate", "--summary"}, "--summary goes with --history"},
                      UsageCase{{"--history", "--json", "--csv"}, "--json and --csv exclude"},
                      UsageCase{{"--history", "--no-record"}, "--no-record does not go with --history"},
                      UsageCase{{"--history", "--result", "ok"}, "--result takes updated, not-updated"},
                      UsageCase{{"--history", "--simulate"}, "device options do not go with --history"},
                      UsageCase{{"--history", "--yes"}, "--yes does not go with --history"},
                      UsageCase{{"--history", "--list"}, "exclude each other"},
                      UsageCase{{"--list", "--record", "a"}, "--record does not go with --list"},
                      UsageCase{{"--image-info", "--station-name", "x"}, "--station-name does not go"},
                      // Several units: several ports, no index, no traffic log.
                      UsageCase{{"--path", "1-1", "--path", "1-2"}, "--path is given once"},
                      UsageCase{{"--all", "--index", "1"}, "--index does not go with --all"},
                      UsageCase{{"--station", "--verbose"}, "--verbose does not go with"},
                      UsageCase{{"--all", "--station"}, "exclude each other"},
                      UsageCase{{"--station", "--list"}, "exclude each other"},
                      UsageCase{{"--list", "--image-info"}, "exclude each other"},
                      UsageCase{{"--all", "--station-unit"}, "--all and --station-unit exclude each other"},
                      UsageCase{{"--all", "--console"}, "--console does not go with --all"},
                      UsageCase{{"--console", "--station"}, "--console does not go with --station"},
                      UsageCase{{"--image", ""}, "--image needs a value"},
                      // An empty value after '=' would take the next argument.
                      UsageCase{{"--path=", "--list"}, "--path= needs a value"},
                      UsageCase{{"--device-library=", "--list"}, "--device-library= needs a value"},
                      UsageCase{{"--image=", "--console"}, "--image= needs a value"},
                      UsageCase{{"--simulate="}, "--simulate= needs a value"},
                      UsageCase{{"--path", ""}, "--path needs a value"},
                      UsageCase{{"--image-info", ""}, "--image-info needs a value"},
                      // After "--" everything is an operand.
                      UsageCase{{"--simulate", "--", "--list"}, "unexpected operand '--list'"},
                      UsageCase{{"--list", "--", "--simulate"}, "unexpected operand '--simulate'"},
                      UsageCase{{"--image-info", "a.hex", "--", "b.hex"}, "unexpected operand"},
                      // A flag takes no value.
                      UsageCase{{"--yes=no"}, "--yes takes no value"},
                      UsageCase{{"--list=1"}, "--list takes no value"},
                      UsageCase{{"--quiet=false"}, "--quiet takes no value"},
                      // An option that does not apply is refused.
                      UsageCase{{"--list", "--yes"}, "--yes does not go with --list"},
                      UsageCase{{"--image-info", "-q"}, "--quiet does not go with --image-info"},
                      UsageCase{{"--image-info", "--simulate"}, "device options do not go"},
                      UsageCase{{"--image-info", "--image", "a.hex"}, "--image does not go"}));

}  // namespace
}  // namespace tavrix
