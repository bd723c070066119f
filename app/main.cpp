// tavrix-update, and the window program tavrix-update-window built from the
// same entry: the window when one can be shown, else the console.
#include <cstdio>
#include <string>
#include <vector>

#include "app/console/command_line.h"
#include "app/host/program_messages.h"
#include "app/console/commands.h"
#include "app/console/console_host.h"
#include "app/console/console_signals.h"
#include "app/console/history_command.h"
#include "app/console/device_choice.h"
#include "app/console/lone_console.h"
#include "app/host/terminal.h"
#include "app/console/traffic_log.h"
#include "app/station/shared_image.h"
#include "app/station/standard_descriptors.h"
#include "app/station/station.h"
#include "app/station/station_unit.h"
#include "app/station/unit_process.h"
#include "app/window/window_launch.h"
#include "device/services.h"
#include "platform/program_arguments.h"

namespace {

// A station starts this program once per unit, with the same device and
// image options.
tavrix::StationOptions stationOptions(const tavrix::CommandLine& options, const char* argv0) {
    tavrix::StationOptions station;
    station.all = options.action == tavrix::Action::All;
    station.output = options.json                     ? tavrix::StationOutput::Json
                     : tavrix::streamIsTerminal(stdout) && !options.quiet ? tavrix::StationOutput::Table
                                                      : tavrix::StationOutput::Lines;
    station.quiet = options.quiet;
    station.ports = options.portPaths;
    station.program = tavrix::ownProgramPath(argv0);
    std::vector<std::string>& unit = station.unitArguments;
    if (options.device.simulate) unit.push_back("--simulate=" + options.device.scenario);
    if (!options.device.libraryPath.empty()) unit.push_back("--device-library=" + options.device.libraryPath);
    if (!options.imageFile.empty()) unit.push_back(tavrix::unitImageArgument());
    if (options.answerYes) unit.push_back("--yes");
    station.http = options.http;
    station.imageSha256 = tavrix::stationImageSha256();
    station.stationName = options.stationName;
    station.record = {options.noRecord, options.recordPath, options.stationName, options.imageFile};
    // The page names a file by its name alone: its folder is the bench's business.
    const std::size_t slash = options.imageFile.find_last_of("/\\");
    station.imageName = options.imageFile.empty()        ? "built-in"
                        : slash == std::string::npos ? options.imageFile
                                                     : options.imageFile.substr(slash + 1);
    return station;
}

}  // namespace

int main(int argc, char** argv) {
    // First of all: no write may come before them, nor any descriptor opened.
    tavrix::openClosedStandardDescriptors();
    tavrix::ignoreBrokenPipes();
    // UTF-8 on every platform, as all text inside the program is.
    std::vector<std::string> arguments = tavrix::platform::programArguments(argc, argv);
    if (arguments.empty()) arguments.emplace_back("tavrix-update");
    const tavrix::CommandLineParse parse =
        tavrix::parseCommandLine(std::vector<std::string>(arguments.begin() + 1, arguments.end()));
    if (!parse.ok) {
        std::fprintf(stderr, "%s\n", parse.standardError.c_str());
        return tavrix::exitUsage;
    }
    const tavrix::CommandLine& options = parse.options;
    // What these print is their result: nowhere to print it is a failure.
    const bool resultIsOutput = options.action == tavrix::Action::Help ||
                                options.action == tavrix::Action::Version ||
                                options.action == tavrix::Action::ImageInfo ||
                                options.action == tavrix::Action::History ||
                                options.action == tavrix::Action::List;
    if (resultIsOutput && tavrix::standardOutputWasClosed()) {
        tavrix::sayMessage(stderr, "cannot write the output: standard output is closed");
        return tavrix::exitNotUpdated;
    }
    switch (options.action) {
        case tavrix::Action::Help:
            return tavrix::printCommandOutput(parse.standardOutput, 0, stdout, stderr);
        case tavrix::Action::Version:
            return tavrix::showVersion(stdout, stderr);
        case tavrix::Action::ImageInfo:
            return tavrix::showImageInfo(options.imageInfoFile, options.json, stdout, stderr);
        case tavrix::Action::History:
            return tavrix::showHistory(options, stdout, stderr);
        case tavrix::Action::List:
        case tavrix::Action::Update:
        case tavrix::Action::All:
        case tavrix::Action::Station:
        case tavrix::Action::StationUnit:
            break;
    }
    // A refused file stops here, before any device is looked at. A station
    // reads it once for all its units.
    const bool station =
        options.action == tavrix::Action::All || options.action == tavrix::Action::Station;
    if (!options.imageFile.empty() && !station && !tavrix::chooseImageFile(options.imageFile, stderr))
        return tavrix::exitNotUpdated;
    if (std::string refusal;
        !options.imageFile.empty() && station && !tavrix::chooseStationImageFile(options.imageFile, refusal))
        return tavrix::refuseStationImage(refusal, options.json);

    tavrix::resetServices();
    std::string error;
    if (!tavrix::installDeviceChoice(options.device, error)) {
        tavrix::sayMessage(stderr, error);
        return tavrix::exitNoDeviceLibrary;
    }
    if (station)
        return tavrix::runStation(stationOptions(options, arguments.front().c_str()));
    if (!tavrix::installUnitChoice(options.index, options.portPath, error)) {
        tavrix::sayMessage(stderr, error + "\n" + tavrix::usageHint);
        return tavrix::exitUsage;
    }
    if (options.verbose)
        tavrix::services().library =
            tavrix::tracedDeviceLibrary(tavrix::services().library, tavrix::printConsoleLine);
    if (options.action == tavrix::Action::List)
        return tavrix::listDevices(options.json, stdout, stderr);
    if (options.action == tavrix::Action::StationUnit)
        return tavrix::runStationUnit(options.answerYes);

    const tavrix::RecordChoice record{options.noRecord, options.recordPath, options.stationName,
                                      options.imageFile};
    tavrix::chooseWindowRecord(record);
    if (int status = 0; !options.console && tavrix::windowAvailable() && tavrix::runWindow(argc, argv, status))
        return status;

    tavrix::ConsoleOptions console;
    console.quiet = options.quiet;
    console.answerYes = options.answerYes;
    console.verbose = options.verbose;
    if (!options.imageFile.empty()) console.imageName = "the image file";
    console.record = record;
    tavrix::setConsoleOptions(console);
    // Started by a double-click: asked first, and the outcome stays on screen.
    if (!tavrix::confirmUpdateOnLoneConsole(options.answerYes))
        return tavrix::holdOutcomeOnLoneConsole(tavrix::exitNotUpdated);
    tavrix::installConsoleInterface(stdin, stderr, tavrix::streamIsTerminal(stderr));
    tavrix::guardConsoleRunAgainstSignals();
    return tavrix::holdOutcomeOnLoneConsole(
        tavrix::runConsoleUpdate(!options.index && options.portPath.empty()));
}
