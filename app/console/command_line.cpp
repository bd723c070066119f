#include "app/console/command_line.h"

#include <CLI/CLI.hpp>

#include <charconv>

#include "sim/simulated_bus.h"

namespace tavrix {
namespace {

constexpr const char* programName = "tavrix-update";

constexpr const char* helpFooter =
    "Scenarios for --simulate: app-older (default), bootloader, newer-firmware,\n"
    "no-device, never-returns, crc-failure.\n"
    "\n"
    "Exit status: 0 firmware updated (--list: a device was listed), 1 firmware not\n"
    "updated or image refused, 2 no usable device found, 3 no device library,\n"
    "4 device present but not accessible, 64 bad command line.\n"
    "Standard output carries only the updater's diagnostic lines (and --list,\n"
    "--image-info, --help, --version); everything else goes to standard error.";

bool knownScenario(const std::string& name) {
    sim::BusConfig unused;
    return sim::scenarioConfig(name, unused);
}

bool parseIndex(const std::string& text, uint32_t& value) {
    const char* end = text.data() + text.size();
    const auto [stop, error] = std::from_chars(text.data(), end, value);
    return !text.empty() && error == std::errc{} && stop == end;
}

CommandLineParse usageError(std::string message) {
    CommandLineParse parse;
    parse.standardError = std::string(programName) + ": " + std::move(message) + " (see --help)";
    return parse;
}

// The rules between options that CLI11 does not say in one word.
std::string conflict(const CommandLine& o, bool devicePathGiven, bool simulateGiven) {
    if (devicePathGiven && o.device.libraryPath.empty())
        return "--device-library needs a path; an empty one would fall back to the USB layer";
    if (simulateGiven && devicePathGiven) return "--simulate and --device-library exclude each other";
    if (o.device.simulate && !knownScenario(o.device.scenario))
        return "unknown scenario '" + o.device.scenario + "'";
    if (!o.portPath.empty() && (o.device.simulate || devicePathGiven))
        return "--path needs the USB device layer; use --index with --simulate or --device-library";
    if (o.json && o.action != Action::List) return "--json goes with --list";
    return {};
}

}  // namespace

CommandLineParse parseCommandLine(const std::vector<std::string>& args) {
    CommandLine o;
    CLI::App app{"Updates the firmware of the attached Tavrix device with the image built into\n"
                 "this program (or the one given with --image). Opens the window when a\n"
                 "display is available; --console (or no display) runs the update at once in\n"
                 "the terminal.",
                 programName};
    app.footer(helpFooter);
    app.get_formatter()->column_width(28);
    app.set_help_flag("-h,--help", "print this help and exit")->group("General");

    bool version = false, list = false;
    std::string simulateValue, indexText;
    app.add_flag("-V,--version", version, "print the version and the built-in image's")
        ->group("General");
    app.add_flag("--console", o.console, "run in the terminal; questions read standard input")
        ->group("General");
    app.add_flag("-y,--yes", o.answerYes, "answer Yes to the downgrade question")
        ->group("General");
    app.add_flag("-q,--quiet", o.quiet, "no progress, no status lines (warnings show)")
        ->group("General");
    app.add_flag("-v,--verbose", o.verbose, "each request and reply on standard error, in hex")
        ->group("General");

    auto* simulate = app.add_option("--simulate", simulateValue,
                                    "use the simulated device (scenarios below)")
                         ->expected(0, 1)
                         ->type_name("[=SCENARIO]")
                         ->group("Device");
    auto* scenario = app.add_option("--scenario", o.device.scenario, "the same as --simulate=NAME")
                         ->type_name("NAME")
                         ->group("Device");
    auto* library = app.add_option("--device-library", o.device.libraryPath,
                                   "a shared library exporting the eight device operations")
                        ->type_name("PATH")
                        ->group("Device");
    auto* index = app.add_option("--index", indexText, "update the device at index N (--list)")
                      ->type_name("N")
                      ->group("Device");
    auto* path = app.add_option("--path", o.portPath, "USB: update the device at port path PATH")
                     ->type_name("PATH")
                     ->group("Device");

    app.add_flag("-l,--list", list, "list the devices and the image; writes nothing")
        ->group("Looking");
    app.add_flag("--json", o.json, "with --list: one JSON document on standard output")
        ->group("Looking");
    app.add_option("--image-info", o.imageInfoFile, "facts of the built-in image or of FILE")
        ->expected(0, 1)
        ->type_name("[FILE]")
        ->group("Looking");
    auto* image = app.add_option("--image", o.imageFile, "update with this plain Intel HEX file")
                      ->type_name("FILE")
                      ->group("Image");

    std::vector<const char*> argv{programName};
    for (const std::string& arg : args) argv.push_back(arg.c_str());
    try {
        app.parse(static_cast<int>(argv.size()), argv.data());
    } catch (const CLI::CallForHelp&) {
        // CLI11 answers --help before it looks at what it could not place.
        if (!app.remaining().empty())
            return usageError("unknown argument '" + app.remaining().front() + "'");
        CommandLineParse parse;
        parse.ok = true;
        parse.options.action = Action::Help;
        parse.standardOutput = app.help();
        return parse;
    } catch (const CLI::ParseError& error) {
        return usageError(error.what());
    }

    if (o.quiet && o.verbose) return usageError("--quiet and --verbose exclude each other");
    if (index->count() > 0 && path->count() > 0)
        return usageError("--index and --path exclude each other");
    if (list && app.count("--image-info") > 0)
        return usageError("--list and --image-info exclude each other");
    if (version) o.action = Action::Version;
    else if (list) o.action = Action::List;
    else if (app.count("--image-info") > 0) o.action = Action::ImageInfo;

    const bool simulateGiven = simulate->count() > 0 || scenario->count() > 0;
    if (simulate->count() > 0 && !simulateValue.empty()) o.device.scenario = simulateValue;
    if (simulate->count() > 0 && scenario->count() > 0)
        return usageError("give the scenario once: --simulate=NAME or --scenario NAME");
    o.device.simulate = simulateGiven;
    if (index->count() > 0) {
        uint32_t value = 0;
        if (!parseIndex(indexText, value))
            return usageError("--index needs a device index (0, 1, ...), not '" + indexText + "'");
        o.index = value;
    }
    if (image->count() > 0 && o.imageFile.empty()) return usageError("--image needs a file name");
    const std::string problem = conflict(o, library->count() > 0, simulateGiven);
    if (!problem.empty()) return usageError(problem);

    CommandLineParse parse;
    parse.ok = true;
    parse.options = std::move(o);
    return parse;
}

}  // namespace tavrix
