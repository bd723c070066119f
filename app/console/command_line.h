#pragma once
// The command line of tavrix-update, turned into a plain record. CLI11
// parses; this file only says what each option means. Shared by the
// console and the Linux window's start.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "app/console/device_choice.h"
#include "app/station/page_address.h"

namespace tavrix {

enum class Action {
    Update,     // the window, or the update in the terminal
    List,       // --list: the attached devices and the image, nothing written
    ImageInfo,  // --image-info [FILE]
    Help,       // --help: text already in CommandLineParse::standardOutput
    Version,    // --version
    All,        // --all: every family unit attached now, at once
    Station,    // --station: each family unit as it appears, until stopped
    StationUnit,  // one unit of a station, reported to it (the station starts these)
    History,    // --history: the updates on record, newest first
};

// What --history shows, and how.
struct HistoryOptions {
    std::string since;   // --since DATE; empty: from the first
    std::string until;   // --until DATE; empty: to the last
    std::string result;  // --result R; empty: any
    bool csv = false;
    bool summary = false;
};

struct CommandLine {
    Action action = Action::Update;
    bool console = false;
    bool json = false;
    bool quiet = false;
    bool verbose = false;
    bool answerYes = false;
    DeviceChoice device;
    std::optional<uint32_t> index;  // --index N
    std::string portPath;           // --path PORTPATH; empty: none
    // Every --path given: --all and --station take several.
    std::vector<std::string> portPaths;
    std::string imageFile;          // --image FILE; empty: the built-in image
    std::string imageInfoFile;      // --image-info FILE; empty: the built-in image
    std::string recordPath;         // --record PATH; empty: the default place
    bool noRecord = false;          // --no-record
    std::string stationName;        // --station-name NAME; empty: the host's name
    HistoryOptions history;
    std::optional<PageAddress> http;  // --http [ADDRESS:]PORT: the station's page
};

// The line after every usage error.
constexpr const char* usageHint = "Try 'tavrix-update --help' for more information.";

struct CommandLineParse {
    bool ok = false;  // false: print standardError and exit with exitUsage
    CommandLine options;
    std::string standardOutput;  // --help's text
    // The usage error: the reason as the program says it (programMessage),
    // then usageHint.
    std::string standardError;
};

// args without the program name.
CommandLineParse parseCommandLine(const std::vector<std::string>& args);

}  // namespace tavrix
