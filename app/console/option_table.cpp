#include "app/console/option_table.h"

#include "app/console/option_help.h"

#include <array>
#include <string_view>

namespace tavrix {
namespace {

constexpr const char* general = "General";
constexpr const char* device = "Device (also with --list)";
constexpr const char* manyUnits = "Many units";
constexpr const char* looking = "Looking";
constexpr const char* image = "Image";
constexpr const char* record = "Record";

using Kind = OptionKind;

// In --help's order.
constexpr std::array options{
    OptionEntry{"--help", 'h', Kind::Flag, false, "", general, "print this help and exit"},
    OptionEntry{"--version", 'V', Kind::Flag, false, "", general,
               "print the version and the built-in image's device\ncode and version, and exit"},
    OptionEntry{"--console", 0, Kind::Flag, false, "", general,
               "run in the terminal even when a display is there"},
    OptionEntry{"--yes", 'y', Kind::Flag, false, "", general,
               "answer Yes to both questions: the downgrade and the\nimage without version"},
    OptionEntry{"--quiet", 'q', Kind::Flag, false, "", general,
               "no progress, no status and no diagnostic lines;\nwarnings, questions and the "
               "outcome line show"},
    OptionEntry{"--verbose", 'v', Kind::Flag, false, "", general,
               "each request and reply on standard error, in hex"},
    OptionEntry{"--simulate", 0, Kind::OptionalValue, false, "[=SCENARIO]", device,
               "use the simulated device (scenarios below)"},
    OptionEntry{"--scenario", 0, Kind::Value, false, " SCENARIO", device,
               "the same as --simulate=SCENARIO"},
    OptionEntry{"--device-library", 0, Kind::Value, false, " PATH", device,
               "a shared library exporting the eight device\noperations"},
    OptionEntry{"--index", 0, Kind::Value, false, " N", device, "only the device at index N of --list"},
    OptionEntry{"--path", 0, Kind::Value, true, " PORTPATH", device,
               "only the device at that port path (1-2.4); with\n--all and --station it may be "
               "repeated"},
    OptionEntry{"--all", 0, Kind::Flag, false, "", manyUnits,
               "update every unit attached now, all at once"},
    OptionEntry{"--station", 0, Kind::Flag, false, "", manyUnits,
               "update each unit as it is plugged in, until\nCtrl-C or SIGTERM"},
    OptionEntry{"--http", 0, Kind::Value, false, " [ADDRESS:]PORT", manyUnits,
               "with --all and --station: a live page of the\nunits; a port alone listens on "
               "127.0.0.1 only"},
    OptionEntry{"--list", 'l', Kind::Flag, false, "", looking,
               "list the devices and the image; writes nothing"},
    OptionEntry{"--json", 0, Kind::Flag, false, "", looking,
               "with --list, --image-info and --history: one JSON\ndocument on standard output; "
               "with --all and\n--station: JSON Lines"},
    OptionEntry{"--image-info", 0, Kind::OptionalValue, false, " [FILE]", looking,
               "facts of the built-in image or of FILE"},
    OptionEntry{"--image", 0, Kind::Value, false, " FILE", image,
               "update with this plain Intel HEX file"},
    OptionEntry{"--record", 0, Kind::Value, false, " PATH", record,
               "keep the record of updates in this SQLite file"},
    OptionEntry{"--no-record", 0, Kind::Flag, false, "", record, "keep no record of updates"},
    OptionEntry{"--station-name", 0, Kind::Value, false, " NAME", record,
               "the station's name on record (default: the host's)"},
    OptionEntry{"--history", 0, Kind::Flag, false, "", record,
               "the updates on record, newest first; with --json\nor --csv, --summary, and "
               "the filters below"},
    OptionEntry{"--since", 0, Kind::Value, false, " DATE", record,
               "with --history: started at or after DATE (UTC,\n2027-01-05 or "
               "2027-01-05T08:30)"},
    OptionEntry{"--until", 0, Kind::Value, false, " DATE", record,
               "with --history: started before the end of DATE"},
    OptionEntry{"--result", 0, Kind::Value, false, " R", record,
               "with --history: only updated, not-updated,\ninterrupted or writing"},
    OptionEntry{"--csv", 0, Kind::Flag, false, "", record, "with --history: CSV on standard output"},
    OptionEntry{"--summary", 0, Kind::Flag, false, "", record,
               "with --history: counts per day and station"},
    // How a station starts each of its units; not for people.
    OptionEntry{"--station-unit", 0, Kind::Flag, false, "", nullptr, ""},
};

// Usage first, 80 columns, and every operand named as the man page names it.
constexpr const char* usage =
    "Usage: tavrix-update [--console] [-q | -v] [-y]\n"
    "                     [--simulate[=SCENARIO] | --device-library PATH]\n"
    "                     [--index N | --path PORTPATH] [--image FILE]\n"
    "       tavrix-update --all | --station [--json] [-q] [-y] [--path PORTPATH]...\n"
    "                     [--http [ADDRESS:]PORT] [device options] [--image FILE]\n"
    "       tavrix-update --list [--json] [device options]\n"
    "       tavrix-update --image-info [--json] [FILE]\n"
    "       tavrix-update --history [--json | --csv] [--summary] [--record PATH]\n"
    "                     [--since DATE] [--until DATE] [--path PORTPATH]\n"
    "                     [--result R]\n"
    "       tavrix-update --help | --version\n"
    "\n";

constexpr const char* afterTheOptions =
    "A question reads one line of standard input, from a terminal or not: y or yes\n"
    "agrees; anything else, or the end of input, is No. --yes reads nothing.\n"
    "\n"
    "Scenarios for --simulate: app-older (default), bootloader, newer-firmware,\n"
    "no-device, never-returns, crc-failure, station, fleet, fleet32, line.\n"
    "\n"
    "Exit status: 0 updated (--list: a device was listed), 1 not updated or image\n"
    "refused, 2 no device found, 3 no device library, 4 device present but not\n"
    "accessible, 5 updated but not on record, 64 bad command line,\n";

// After the platform's stop statuses.
constexpr const char* afterTheStops =
    ". --all and --station: 0 only when every unit taken was\n"
    "updated, 1 when any was not, 2 none found (--all), 4 one may not be opened,\n"
    "5 every unit updated but one not on record, 128+N when a stop N passed on\n"
    "cut a unit short.\n"
    "\n"
    "Standard output carries what --list, --image-info, --help and --version\n"
    "print, the lines, summary and JSON of --all and --station, and an update's\n"
    "diagnostic lines; the rest goes to standard error.\n";

// The column where each option's help begins.
constexpr std::size_t helpColumn = 28;

std::string optionLines(const OptionEntry& option) {
    std::string left = "  ";
    if (option.shortName != 0) left += std::string("-") + option.shortName + ", ";
    left += std::string(option.name) + option.operand;
    left.resize(std::max(left.size() + 2, helpColumn), ' ');
    std::string lines;
    const char* platformHelp = platformOptionHelp(option.name);
    std::string_view help = platformHelp ? platformHelp : option.help;
    for (bool first = true; !help.empty(); first = false) {
        const std::size_t end = help.find('\n');
        lines += (first ? left : std::string(helpColumn, ' ')) + std::string(help.substr(0, end)) + "\n";
        help = end == std::string_view::npos ? std::string_view{} : help.substr(end + 1);
    }
    return lines;
}

std::string builtHelpText() {
    const PlatformHelpWords& words = platformHelpWords();
    std::string text = std::string(usage) + words.purpose;
    const char* group = nullptr;
    for (const OptionEntry& option : options) {
        if (!option.group) continue;
        if (group != option.group) {
            if (group) text += "\n";
            group = option.group;
            text += std::string(group) + ":\n";
        }
        text += optionLines(option);
    }
    return text + "\n" + afterTheOptions + words.stopsStatus + afterTheStops;
}

}  // namespace

std::span<const OptionEntry> optionTable() { return options; }

const OptionEntry* findOption(const std::string& name) {
    for (const OptionEntry& option : options)
        if (name == option.name) return &option;
    return nullptr;
}

bool isShortFlag(char c) {
    for (const OptionEntry& option : options)
        if (c != 0 && option.shortName == c) return true;
    return false;
}

const std::string& helpText() {
    static const std::string text = builtHelpText();
    return text;
}

}  // namespace tavrix
