#include "app/console/command_line.h"

#include <CLI/CLI.hpp>
#include <algorithm>
#include <charconv>
#include <string_view>

#include "sim/simulated_bus.h"

namespace tavrix {
namespace {

constexpr const char* programName = "tavrix-update";

// Written out by hand: usage first, 80 columns, and every operand named as
// the man page names it. command_line_test checks it against the options.
constexpr const char* helpText =
    "Usage: tavrix-update [--console] [-q | -v] [-y]\n"
    "                     [--simulate[=SCENARIO] | --device-library PATH]\n"
    "                     [--index N | --path PORTPATH] [--image FILE]\n"
    "       tavrix-update --all | --station [--json] [-q] [-y] [--path PORTPATH]...\n"
    "                     [device options] [--image FILE]\n"
    "       tavrix-update --list [--json] [device options]\n"
    "       tavrix-update --image-info [FILE]\n"
    "       tavrix-update --help | --version\n"
    "\n"
    "Updates the firmware of the attached Tavrix device with the image built into\n"
    "this program (or the one given with --image). Opens the window when a display\n"
    "is available; --console (or no display) runs the update at once in the\n"
    "terminal.\n"
    "\n"
    "General:\n"
    "  -h, --help                print this help and exit\n"
    "  -V, --version             print the version and the built-in image's device\n"
    "                            code and version, and exit\n"
    "  --console                 run in the terminal even when a display is there\n"
    "  -y, --yes                 answer Yes to both questions: the downgrade and the\n"
    "                            image without version\n"
    "  -q, --quiet               no progress, no status and no diagnostic lines;\n"
    "                            warnings, questions and the outcome line show\n"
    "  -v, --verbose             each request and reply on standard error, in hex\n"
    "\n"
    "Device (also with --list):\n"
    "  --simulate[=SCENARIO]     use the simulated device (scenarios below)\n"
    "  --scenario SCENARIO       the same as --simulate=SCENARIO\n"
    "  --device-library PATH     a shared library exporting the eight device\n"
    "                            operations\n"
    "  --index N                 only the device at index N of --list\n"
    "  --path PORTPATH           only the device at that port path (1-2.4); with\n"
    "                            --all and --station it may be repeated\n"
    "\n"
    "Many units:\n"
    "  --all                     update every unit attached now, all at once\n"
    "  --station                 update each unit as it is plugged in, until\n"
    "                            Ctrl-C or SIGTERM\n"
    "\n"
    "Looking:\n"
    "  -l, --list                list the devices and the image; writes nothing\n"
    "  --json                    with --list: one JSON document on standard output;\n"
    "                            with --all and --station: JSON Lines\n"
    "  --image-info [FILE]       facts of the built-in image or of FILE\n"
    "\n"
    "Image:\n"
    "  --image FILE              update with this plain Intel HEX file\n"
    "\n"
    "A question reads one line of standard input, from a terminal or not: y or yes\n"
    "agrees; anything else, or the end of input, is No. --yes reads nothing.\n"
    "\n"
    "Scenarios for --simulate: app-older (default), bootloader, newer-firmware,\n"
    "no-device, never-returns, crc-failure, station, fleet.\n"
    "\n"
    "Exit status: 0 updated (--list: a device was listed), 1 not updated or image\n"
    "refused, 2 no device found, 3 no device library, 4 device present but not\n"
    "accessible, 64 bad command line, 128+N stopped by signal N (130 SIGINT, 143\n"
    "SIGTERM, 129 SIGHUP). --all and --station: 0 only when every unit taken was\n"
    "updated, 1 when any was not, 2 none found (--all), 4 one may not be opened,\n"
    "128+N when a stop N passed on cut a unit short.\n"
    "\n"
    "Standard output carries what --list, --image-info, --help and --version\n"
    "print, the lines, summary and JSON of --all and --station, and an update's\n"
    "diagnostic lines; the rest goes to standard error.\n";

// Every option that takes a value, and every flag (which takes none).
constexpr const char* valueOptions[] = {"--simulate", "--scenario", "--device-library",
                                        "--index",    "--path",     "--image-info",
                                        "--image"};
constexpr const char* flagOptions[] = {"--help",    "--version", "--console", "--yes",
                                       "--quiet",   "--verbose", "--list",    "--json",
                                       "--all",     "--station", "--station-unit"};

template <std::size_t N>
bool isOneOf(const std::string& name, const char* const (&names)[N]) {
    for (const char* known : names)
        if (name == known) return true;
    return false;
}

// What CLI11 would let pass: "--opt=" would take the next argument as its
// value, and a flag would take "--flag=no" as Yes.
std::string attachedValueProblem(const std::string& arg) {
    const std::size_t equals = arg.find('=');
    if (arg.rfind("--", 0) != 0 || equals == std::string::npos) return {};
    const std::string name = arg.substr(0, equals);
    if (isOneOf(name, flagOptions)) return name + " takes no value";
    if (isOneOf(name, valueOptions) && equals + 1 == arg.size())
        return name + "= needs a value after the '='";
    return {};
}

// Short forms of the flags; no short option takes a value.
constexpr const char* shortFlags = "hVyqvl";
// Value options whose value may be left out.
constexpr const char* optionalValueOptions[] = {"--simulate", "--image-info"};
// The one value option that may be given more than once (with --all, --station).
constexpr const char* repeatableOption = "--path";

bool looksLikeNumber(const std::string& arg) {
    return arg.size() > 1 && arg[0] == '-' && arg[1] >= '0' && arg[1] <= '9';
}

// The faults CLI11 would word in its own voice, found first and worded as
// GNU programs word them, with the option as typed: unknown options, a
// missing value, a value option given twice. Before "--" only.
std::string gnuOptionProblem(const std::vector<std::string>& args) {
    std::vector<std::string> seen;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        if (arg == "--") break;
        if (arg.rfind("--", 0) == 0) {
            const std::size_t equals = arg.find('=');
            const std::string name = arg.substr(0, equals);
            if (!isOneOf(name, valueOptions) && !isOneOf(name, flagOptions))
                return "unrecognized option '" + name + "'";
            if (!isOneOf(name, valueOptions)) continue;
            if (name != repeatableOption) {
                if (std::find(seen.begin(), seen.end(), name) != seen.end())
                    return "option '" + name + "' given more than once";
                seen.push_back(name);
            }
            if (equals != std::string::npos || isOneOf(name, optionalValueOptions)) continue;
            const bool valueFollows =
                i + 1 < args.size() && args[i + 1] != "--" &&
                (args[i + 1].empty() || args[i + 1][0] != '-' || looksLikeNumber(args[i + 1]));
            if (!valueFollows) return "option '" + name + "' requires a value";
            ++i;  // its value, whatever it looks like
        } else if (arg.size() > 1 && arg[0] == '-' && !looksLikeNumber(arg)) {
            for (std::size_t c = 1; c < arg.size(); ++c)
                if (std::string_view(shortFlags).find(arg[c]) == std::string_view::npos)
                    return "unrecognized option '" + arg + "'";
        }
    }
    return {};
}

bool knownScenario(const std::string& name) {
    sim::BusConfig unused;
    return sim::scenarioConfig(name, unused);
}

bool parseIndex(const std::string& text, uint32_t& value) {
    const char* end = text.data() + text.size();
    const auto [stop, error] = std::from_chars(text.data(), end, value);
    return !text.empty() && error == std::errc{} && stop == end;
}

// One voice for every refusal: the reason, then where to read more.
CommandLineParse usageError(std::string message) {
    CommandLineParse parse;
    parse.standardError = std::string(programName) + ": " + std::move(message) + "\n" + usageHint;
    return parse;
}

// The rules between options that CLI11 does not say in one word.
std::string conflict(const CommandLine& o, bool devicePathGiven, bool simulateGiven) {
    if (devicePathGiven && o.device.libraryPath.empty())
        return "--device-library needs a path; an empty one would fall back to the USB layer";
    if (simulateGiven && devicePathGiven) return "--simulate and --device-library exclude each other";
    if (o.device.simulate && !knownScenario(o.device.scenario))
        return "unknown scenario '" + o.device.scenario + "'";
    if (!o.portPath.empty() && devicePathGiven)
        return "--path needs a device layer that tells port paths; use --index with "
               "--device-library";
    const bool manyUnits = o.action == Action::All || o.action == Action::Station;
    if (o.json && o.action != Action::List && !manyUnits)
        return "--json goes with --list, --all or --station";
    if (o.portPaths.size() > 1 && !manyUnits)
        return "--path is given once, except with --all and --station";
    if (manyUnits && o.index) return "--index does not go with --all or --station; use --path";
    if (manyUnits && o.verbose) return "--verbose does not go with --all or --station";
    // A station always runs in the terminal; its units are its own.
    if (manyUnits && o.console)
        return std::string("--console does not go with ") +
               (o.action == Action::All ? "--all" : "--station");
    return {};
}

// Options that only an update uses are refused where no update runs.
std::string notApplying(const CommandLine& o, bool deviceOptionGiven, bool imageGiven) {
    const char* action = o.action == Action::List        ? "--list"
                         : o.action == Action::ImageInfo ? "--image-info"
                                                         : nullptr;
    if (!action) return {};
    const std::string after = std::string(" does not go with ") + action;
    if (o.answerYes) return "--yes" + after;
    if (o.quiet) return "--quiet" + after;
    if (o.action == Action::ImageInfo) {
        if (deviceOptionGiven) return "device options do not go with --image-info";
        if (imageGiven) return "--image" + after + "; give the file to --image-info";
        if (o.verbose) return "--verbose" + after;
    }
    return {};
}

}  // namespace

CommandLineParse parseCommandLine(const std::vector<std::string>& args) {
    CommandLine o;
    // CLI11 only parses; helpText describes the options.
    CLI::App app{"", programName};
    app.set_help_flag("-h,--help");
    // An operand is ours to refuse, in our words.
    app.allow_extras();

    bool version = false, list = false, all = false, station = false, stationUnit = false;
    std::string simulateValue, indexText;
    app.add_flag("-V,--version", version);
    app.add_flag("--console", o.console);
    app.add_flag("-y,--yes", o.answerYes);
    app.add_flag("-q,--quiet", o.quiet);
    app.add_flag("-v,--verbose", o.verbose);
    auto* simulate = app.add_option("--simulate", simulateValue)->expected(0, 1);
    auto* scenario = app.add_option("--scenario", o.device.scenario);
    auto* library = app.add_option("--device-library", o.device.libraryPath);
    auto* index = app.add_option("--index", indexText);
    auto* path = app.add_option("--path", o.portPaths);
    app.add_flag("-l,--list", list);
    app.add_flag("--json", o.json);
    app.add_flag("--all", all);
    app.add_flag("--station", station);
    app.add_flag("--station-unit", stationUnit);
    auto* imageInfo = app.add_option("--image-info", o.imageInfoFile)->expected(0, 1);
    auto* image = app.add_option("--image", o.imageFile);

    if (const std::string problem = gnuOptionProblem(args); !problem.empty())
        return usageError(problem);
    // "--" ends the options: what follows is an operand, and only
    // --image-info takes one (its FILE).
    std::vector<const char*> argv{programName};
    std::vector<std::string> operands;
    bool optionsEnded = false;
    for (const std::string& arg : args) {
        if (optionsEnded) {
            operands.push_back(arg);
        } else if (arg == "--") {
            optionsEnded = true;
        } else {
            if (const std::string problem = attachedValueProblem(arg); !problem.empty())
                return usageError(problem);
            // An empty value would read as none given, e.g. the built-in image.
            if (arg.empty() && argv.size() > 1 && isOneOf(argv.back(), valueOptions))
                return usageError(std::string(argv.back()) + " needs a value, not an empty one");
            argv.push_back(arg.c_str());
        }
    }
    try {
        app.parse(static_cast<int>(argv.size()), argv.data());
    } catch (const CLI::CallForHelp&) {
        // CLI11 answers --help before it looks at what it could not place.
        if (!app.remaining().empty())
            return usageError("unexpected operand '" + app.remaining().front() + "'");
        CommandLineParse parse;
        parse.ok = true;
        parse.options.action = Action::Help;
        parse.standardOutput = helpText;
        return parse;
    } catch (const CLI::ParseError& error) {
        return usageError(error.what());
    }
    if (!app.remaining().empty())
        return usageError("unexpected operand '" + app.remaining().front() + "'");

    if (o.quiet && o.verbose) return usageError("--quiet and --verbose exclude each other");
    if (index->count() > 0 && path->count() > 0)
        return usageError("--index and --path exclude each other");
    // The actions given, named as the user would look for them.
    std::vector<std::string> actions;
    for (const auto& [given, name] :
         {std::pair{list, "--list"}, std::pair{imageInfo->count() > 0, "--image-info"},
          std::pair{all, "--all"}, std::pair{station, "--station"},
          std::pair{stationUnit, "--station-unit"}})
        if (given) actions.emplace_back(name);
    if (actions.size() > 1) return usageError(actions[0] + " and " + actions[1] + " exclude each other");
    const bool imageInfoFileGiven = !o.imageInfoFile.empty();
    if (!operands.empty()) {
        if (imageInfo->count() == 0 || imageInfoFileGiven || operands.size() > 1 ||
            operands.front().empty())
            return usageError("unexpected operand '" + operands.back() + "'");
        o.imageInfoFile = operands.front();
    }
    if (version) o.action = Action::Version;
    else if (list) o.action = Action::List;
    else if (app.count("--image-info") > 0) o.action = Action::ImageInfo;
    else if (all) o.action = Action::All;
    else if (station) o.action = Action::Station;
    else if (stationUnit) o.action = Action::StationUnit;

    const bool simulateGiven = simulate->count() > 0 || scenario->count() > 0;
    if (simulate->count() > 0 && !simulateValue.empty()) o.device.scenario = simulateValue;
    if (simulate->count() > 0 && scenario->count() > 0)
        return usageError("give the scenario once: --simulate=SCENARIO or --scenario SCENARIO");
    o.device.simulate = simulateGiven;
    if (index->count() > 0) {
        uint32_t value = 0;
        if (!parseIndex(indexText, value))
            return usageError("--index needs a device index (0, 1, ...), not '" + indexText + "'");
        o.index = value;
    }
    if (image->count() > 0 && o.imageFile.empty()) return usageError("--image needs a file name");
    for (const std::string& portPath : o.portPaths)
        if (portPath.empty())
            return usageError("--path needs a port path (1-2.4, as --list shows it)");
    if (!o.portPaths.empty()) o.portPath = o.portPaths.front();
    const std::string problem = conflict(o, library->count() > 0, simulateGiven);
    if (!problem.empty()) return usageError(problem);
    // A port named twice is served once: two updates of one unit at once
    // would race each other on its flash.
    std::vector<std::string> ports;
    for (std::string& port : o.portPaths)
        if (std::find(ports.begin(), ports.end(), port) == ports.end()) ports.push_back(std::move(port));
    o.portPaths = std::move(ports);
    const bool deviceOptionGiven = simulateGiven || library->count() > 0 ||
                                   index->count() > 0 || path->count() > 0;
    const std::string unused = notApplying(o, deviceOptionGiven, image->count() > 0);
    if (!unused.empty()) return usageError(unused);

    CommandLineParse parse;
    parse.ok = true;
    parse.options = std::move(o);
    return parse;
}

}  // namespace tavrix
