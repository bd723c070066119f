/*
 * Turns the program's arguments into either a filled CommandLine or one usage error, the first
 * fault found. The raw arguments are checked first, so that common faults are worded here and not
 * by CLI11; then CLI11 parses them against the option table; then the record is filled and the
 * rules between options are tried. The checks return the reason as text, empty for no fault, and
 * usageError wraps it. Their order counts: conflict reads the action, the port paths and the
 * device choice, so these must be set before it runs.
 */
#include "app/console/command_line.h"

#include <CLI/CLI.hpp>
#include <algorithm>
#include <charconv>
#include <string_view>

#include "app/console/option_table.h"
#include "app/host/program_messages.h"
#include "app/record/line_record.h"
#include "sim/simulated_bus.h"

namespace tavrix {
namespace {

bool takesValue(const std::string& name) {
    const OptionEntry* option = findOption(name);
    return option && option->kind != OptionKind::Flag;
}

// What CLI11 would let pass: "--opt=" would take the next argument as its
// value, and a flag would take "--flag=no" as Yes.
std::string attachedValueProblem(const std::string& arg) {
    const std::size_t equals = arg.find('=');
    if (arg.rfind("--", 0) != 0 || equals == std::string::npos) return {};
    const std::string name = arg.substr(0, equals);
    if (!findOption(name)) return {};
    if (!takesValue(name)) return name + " takes no value";
    // Reached for optional values too, so an '=' with nothing after it is refused even where the
    // bare option is fine: --image-info= is an error, --image-info is not.
    if (equals + 1 == arg.size()) return name + "= needs a value after the '='";
    return {};
}

// Looks at the first two characters alone: -1 and -5x pass, a lone '-' and -.5 do not. It lets a
// negative number after an option count as that option's value and not as a missing one.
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
            const OptionEntry* option = findOption(name);
            if (!option) return "unrecognized option '" + name + "'";
            // A flag given twice is accepted, as it leaves here before the repeat check.
            if (option->kind == OptionKind::Flag) continue;
            if (!option->repeatable) {
                if (std::find(seen.begin(), seen.end(), name) != seen.end())
                    return "option '" + name + "' given more than once";
                seen.push_back(name);
            }
            // An optional value is not waited for; the next argument is judged on its own in the
            // next round.
            if (equals != std::string::npos || option->kind == OptionKind::OptionalValue) continue;
            // An empty argument counts as a value here, and parseCommandLine refuses it with its
            // own message. In --image --list the value is missing, as the next argument begins
            // with a dash; in --index -1 it is not.
            const bool valueFollows =
                i + 1 < args.size() && args[i + 1] != "--" &&
                (args[i + 1].empty() || args[i + 1][0] != '-' || looksLikeNumber(args[i + 1]));
            if (!valueFollows) return "option '" + name + "' requires a value";
            ++i;  // its value, whatever it looks like
        } else if (arg.size() > 1 && arg[0] == '-' && !looksLikeNumber(arg)) {
            // Letters may be bundled behind one dash, so each is looked up; one unknown letter
            // refuses the whole argument as typed.
            for (std::size_t c = 1; c < arg.size(); ++c)
                if (!isShortFlag(arg[c])) return "unrecognized option '" + arg + "'";
        }
    }
    return {};
}

bool knownScenario(const std::string& name) {
    sim::BusConfig unused;
    return sim::scenarioConfig(name, unused);
}

// The whole text must be a decimal number that fits uint32_t. 12x stops before the end, 4294967296
// is out of range, and from_chars takes no sign for an unsigned type, so -1 and +1 fail as well.
bool parseIndex(const std::string& text, uint32_t& value) {
    const char* end = text.data() + text.size();
    const auto [stop, error] = std::from_chars(text.data(), end, value);
    return !text.empty() && error == std::errc{} && stop == end;
}

// One voice for every refusal: the reason, then where to read more.
CommandLineParse usageError(std::string message) {
    // ok stays false and options keep their defaults, so a caller must look at ok before using
    // them.
    CommandLineParse parse;
    parse.standardError = programMessage(message) + "\n" + usageHint;
    return parse;
}

// The rules between options that CLI11 does not say in one word.
std::string conflict(const CommandLine& o, bool devicePathGiven, bool simulateGiven) {
    if (devicePathGiven && o.device.libraryPath.empty())
        return "--device-library needs a path; an empty one would fall back to the USB layer";
    if (simulateGiven && devicePathGiven) return "--simulate and --device-library exclude each other";
    // Looks at the record, not at what was typed, so the default scenario of a bare --simulate is
    // checked as well.
    if (o.device.simulate && !knownScenario(o.device.scenario))
        return "unknown scenario '" + o.device.scenario + "'";
    if (!o.portPath.empty() && devicePathGiven)
        return "--path needs a device layer that tells port paths; use --index with "
               "--device-library";
    // StationUnit is not among these: it keeps the rules for a single unit, so it may take
    // --index, but neither --json nor a second --path.
    const bool manyUnits = o.action == Action::All || o.action == Action::Station;
    if (o.json && o.action != Action::List && o.action != Action::ImageInfo &&
        o.action != Action::History && !manyUnits)
        return "--json goes with --list, --image-info, --history, --all or --station";
    // Counts what was typed, before repeats are dropped: --path 1-2 --path 1-2 without --all or
    // --station is refused although it names one port.
    if (o.portPaths.size() > 1 && !manyUnits)
        return "--path is given once, except with --all and --station";
    if (manyUnits && o.index) return "--index does not go with --all or --station; use --path";
    if (o.http && !manyUnits) return "--http goes with --all or --station";
    if (manyUnits && o.verbose) return "--verbose does not go with --all or --station";
    // A station always runs in the terminal; its units are its own.
    if (manyUnits && o.console)
        return std::string("--console does not go with ") +
               (o.action == Action::All ? "--all" : "--station");
    return {};
}

// The record's options: where it is kept, and what --history shows.
std::string recordProblem(const CommandLine& o, const CLI::App& app) {
    const auto given = [&app](const char* name) { return app.count(name) > 0; };
    const bool history = o.action == Action::History;
    for (const char* option : {"--since", "--until", "--result", "--csv", "--summary"})
        if (given(option) && !history) return std::string(option) + " goes with --history";
    if (o.noRecord && !o.recordPath.empty()) return "--record and --no-record exclude each other";
    // A line's address is checked before any unit is touched; a password in
    // it would show in the process list.
    if (std::string why; isLineRecordAddress(o.recordPath) && !checkLineRecordAddress(o.recordPath, why))
        return "--record: " + why;
    if (o.history.csv && o.json) return "--json and --csv exclude each other";
    // Null for a plain update, --all, --station and --station-unit, which may keep a record;
    // --help never gets this far.
    const char* updateless = o.action == Action::List        ? "--list"
                             : o.action == Action::ImageInfo ? "--image-info"
                             : o.action == Action::Version   ? "--version"
                             : history                       ? "--history"
                                                             : nullptr;
    if (!updateless) return {};
    const std::string after = std::string(" does not go with ") + updateless;
    if (o.noRecord) return "--no-record" + after;
    if (!o.stationName.empty()) return "--station-name" + after;
    // --history reads the record, so --record may tell it where to look, while --no-record and
    // --station-name have been refused above.
    if (!o.recordPath.empty() && !history) return "--record" + after;
    // Both not-updated and 'not updated' are taken. An empty result passes, as it stands for any.
    if (history && !o.history.result.empty() && o.history.result != "updated" &&
        o.history.result != "not-updated" && o.history.result != "not updated" &&
        o.history.result != "interrupted" && o.history.result != "writing")
        return "--result takes updated, not-updated, interrupted or writing, not '" +
               o.history.result + "'";
    return {};
}

// Options that only an update uses are refused where no update runs.
std::string notApplying(const CommandLine& o, bool deviceOptionGiven, bool imageGiven) {
    const char* action = o.action == Action::List        ? "--list"
                         : o.action == Action::ImageInfo ? "--image-info"
                         : o.action == Action::History   ? "--history"
                                                         : nullptr;
    if (!action) return {};
    const std::string after = std::string(" does not go with ") + action;
    if (o.answerYes) return "--yes" + after;
    if (o.quiet) return "--quiet" + after;
    // --path picks the records of one port; nothing else of a device applies.
    if (o.action == Action::History) {
        if (deviceOptionGiven && o.portPaths.empty())
            return "device options do not go with --history; --path picks a port";
        if (imageGiven) return "--image" + after;
        if (o.verbose) return "--verbose" + after;
    }
    if (o.action == Action::ImageInfo) {
        // --path is refused here with the other device options, unlike with --history, since the
        // image is examined without any unit.
        if (deviceOptionGiven) return "device options do not go with --image-info";
        if (imageGiven) return "--image" + after + "; give the file to --image-info";
        if (o.verbose) return "--verbose" + after;
    }
    return {};
}

}  // namespace

CommandLineParse parseCommandLine(const std::vector<std::string>& args) {
    CommandLine o;
    // CLI11 only parses: the table says what there is, and the checks
    // below what each option means.
    CLI::App app{"", programName};
    app.set_help_flag("-h,--help");
    // An operand is ours to refuse, in our words.
    app.allow_extras();
    for (const OptionEntry& entry : optionTable()) {
        // set_help_flag has registered --help above; adding the name a second time would make
        // CLI11 throw.
        if (std::string_view(entry.name) == "--help") continue;
        const std::string names =
            entry.shortName ? std::string("-") + entry.shortName + "," + entry.name : entry.name;
        if (entry.kind == OptionKind::Flag) {
            app.add_flag(names);
            continue;
        }
        CLI::Option* option = app.add_option(names);
        // Zero values must be allowed, or the bare option would be a parse error. Read back, a
        // bare option gives an empty string.
        if (entry.kind == OptionKind::OptionalValue) option->expected(0, 1);
        if (entry.repeatable) option->multi_option_policy(CLI::MultiOptionPolicy::TakeAll);
    }
    const auto given = [&app](const char* name) { return app.count(name) > 0; };
    // Empty both for an option not given and for one given without a value; where the difference
    // matters, given tells them apart.
    const auto valueOf = [&app](const char* name) {
        return app.count(name) > 0 ? app.get_option(name)->as<std::string>() : std::string();
    };

    if (const std::string problem = gnuOptionProblem(args); !problem.empty())
        return usageError(problem);
    // "--" ends the options: what follows is an operand, and only
    // --image-info takes one (its FILE).
    std::vector<const char*> argv{programName};
    std::vector<std::string> operands;
    bool optionsEnded = false;
    for (const std::string& arg : args) {
        // What follows "--" never reaches CLI11, so even a file named like an option can be given:
        // --image-info -- --list reads the file --list.
        if (optionsEnded) {
            operands.push_back(arg);
        } else if (arg == "--") {
            optionsEnded = true;
        } else {
            if (const std::string problem = attachedValueProblem(arg); !problem.empty())
                return usageError(problem);
            // An empty value would read as none given, e.g. the built-in image.
            if (arg.empty() && argv.size() > 1 && takesValue(argv.back()))
                return usageError(std::string(argv.back()) + " needs a value, not an empty one");
            // The pointer refers to the string inside args, which must stay alive and unchanged
            // until the parse is done; a pointer into a temporary copy would dangle.
            argv.push_back(arg.c_str());
        }
    }
    // CallForHelp derives from ParseError, so its handler must stand first, or --help would come
    // out as a usage error.
    try {
        app.parse(static_cast<int>(argv.size()), argv.data());
    } catch (const CLI::CallForHelp&) {
        // CLI11 answers --help before it looks at what it could not place.
        if (!app.remaining().empty())
            return usageError("unexpected operand '" + app.remaining().front() + "'");
        // Leaves before the record is filled and the options are compared, so --help wins over a
        // clash such as --quiet with --verbose.
        CommandLineParse parse;
        parse.ok = true;
        parse.options.action = Action::Help;
        parse.standardOutput = helpText();
        return parse;
    } catch (const CLI::ParseError& error) {
        return usageError(error.what());
    }
    // "--image-info --json FILE": the FILE comes after the flag.
    if (app.count("--image-info") > 0 && app.get_option("--image-info")->as<std::string>().empty() &&
        app.remaining().size() == 1 && operands.empty() && !app.remaining().front().empty())
        operands.push_back(app.remaining().front());
    else if (!app.remaining().empty())
        return usageError("unexpected operand '" + app.remaining().front() + "'");

    o.console = given("--console");
    o.answerYes = given("--yes");
    o.quiet = given("--quiet");
    o.verbose = given("--verbose");
    o.json = given("--json");
    // Set only when given, or an empty string would overwrite the scenario that DeviceChoice
    // starts with. The paths below can be assigned regardless, as empty is their way to say none.
    if (given("--scenario")) o.device.scenario = valueOf("--scenario");
    o.device.libraryPath = valueOf("--device-library");
    o.imageFile = valueOf("--image");
    o.imageInfoFile = valueOf("--image-info");
    if (given("--path")) o.portPaths = app.get_option("--path")->as<std::vector<std::string>>();
    o.recordPath = valueOf("--record");
    o.noRecord = given("--no-record");
    o.stationName = valueOf("--station-name");
    o.history.since = valueOf("--since");
    o.history.until = valueOf("--until");
    o.history.result = valueOf("--result");
    o.history.csv = given("--csv");
    o.history.summary = given("--summary");
    if (given("--http")) {
        PageAddress address;
        std::string error;
        if (!parsePageAddress(valueOf("--http"), address, error)) return usageError(error);
        o.http = address;
    }
    if (o.quiet && o.verbose) return usageError("--quiet and --verbose exclude each other");
    if (given("--index") && given("--path"))
        return usageError("--index and --path exclude each other");
    // The actions given, named as the user would look for them.
    std::vector<std::string> actions;
    // At most one of these may be given, and a refusal names them in this order: --all --list
    // reads "--list and --all exclude each other". --version is not in the list and may stand
    // beside one of them.
    for (const char* action :
         {"--list", "--image-info", "--all", "--station", "--station-unit", "--history"})
        if (given(action)) actions.emplace_back(action);
    if (actions.size() > 1) return usageError(actions[0] + " and " + actions[1] + " exclude each other");
    const bool imageInfoFileGiven = !o.imageInfoFile.empty();
    // An operand needs --image-info without a file of its own, and must be alone and not empty,
    // since an empty name means the built-in image. The message names the last operand:
    // --image-info -- a b complains about b.
    if (!operands.empty()) {
        if (!given("--image-info") || imageInfoFileGiven || operands.size() > 1 ||
            operands.front().empty())
            return usageError("unexpected operand '" + operands.back() + "'");
        o.imageInfoFile = operands.front();
    }
    // --version is tested first and so wins over an action given with it; of the others at most
    // one is left by now. With none given, the action stays Update.
    if (given("--version")) o.action = Action::Version;
    else if (given("--list")) o.action = Action::List;
    else if (given("--image-info")) o.action = Action::ImageInfo;
    else if (given("--all")) o.action = Action::All;
    else if (given("--station")) o.action = Action::Station;
    else if (given("--station-unit")) o.action = Action::StationUnit;
    else if (given("--history")) o.action = Action::History;

    // --scenario alone turns the simulation on too. A bare --simulate keeps the default scenario,
    // and giving both options is an error even when --simulate carries no value.
    const bool simulateGiven = given("--simulate") || given("--scenario");
    if (given("--simulate") && !valueOf("--simulate").empty())
        o.device.scenario = valueOf("--simulate");
    if (given("--simulate") && given("--scenario"))
        return usageError("give the scenario once: --simulate=SCENARIO or --scenario SCENARIO");
    o.device.simulate = simulateGiven;
    if (given("--index")) {
        const std::string indexText = valueOf("--index");
        uint32_t value = 0;
        if (!parseIndex(indexText, value))
            return usageError("--index needs a device index (0, 1, ...), not '" + indexText + "'");
        o.index = value;
    }
    if (given("--image") && o.imageFile.empty()) return usageError("--image needs a file name");
    for (const std::string& portPath : o.portPaths)
        if (portPath.empty())
            return usageError("--path needs a port path (1-2.4, as --list shows it)");
    // A copy, made before the strings are moved out of portPaths below, and before conflict, which
    // reads it.
    if (!o.portPaths.empty()) o.portPath = o.portPaths.front();
    const std::string problem = conflict(o, given("--device-library"), simulateGiven);
    if (!problem.empty()) return usageError(problem);
    // A port named twice is served once: two updates of one unit at once
    // would race each other on its flash.
    std::vector<std::string> ports;
    // The first of each name stays and the order holds: 1-2, 1-3, 1-2 becomes 1-2, 1-3. Names are
    // compared as typed.
    for (std::string& port : o.portPaths)
        if (std::find(ports.begin(), ports.end(), port) == ports.end()) ports.push_back(std::move(port));
    o.portPaths = std::move(ports);
    const bool deviceOptionGiven =
        simulateGiven || given("--device-library") || given("--index") || given("--path");
    const std::string unused = notApplying(o, deviceOptionGiven, given("--image"));
    if (!unused.empty()) return usageError(unused);
    if (const std::string recordOptions = recordProblem(o, app); !recordOptions.empty())
        return usageError(recordOptions);

    CommandLineParse parse;
    parse.ok = true;
    parse.options = std::move(o);
    return parse;
}

}  // namespace tavrix
