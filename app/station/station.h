#pragma once
// A production station: many units updated at once, each by the same
// update run as a single update, each in a process of its own (the run is
// process-wide: one device lock, one job, one set of flags), so that a
// fault in one unit cannot disturb another. The station watches the bus,
// follows every unit by its port path (all units enter their bootloader
// with the same serial) and shows how each one fares.
#include <optional>
#include <string>
#include <vector>

#include "app/record/run_recorder.h"
#include "app/station/page_address.h"

namespace tavrix {

enum class StationOutput { Table, Lines, Json };

struct StationOptions {
    bool all = false;  // --all: the units attached now, then the summary; else watch until stopped
    StationOutput output = StationOutput::Lines;
    bool quiet = false;              // only each unit's end (and the summary)
    std::vector<std::string> ports;  // the ports to serve; empty: every port
    std::string program;             // this program, started once per unit
    // Passed to every unit's process: the device and image options.
    std::vector<std::string> unitArguments;
    // --http: where the live page listens; none: no page.
    std::optional<PageAddress> http;
    std::string stationName;  // --station-name; empty: the host's name
    std::string imageName;    // as the page names the image
    RecordChoice record;
    std::string imageSha256;  // its SHA-256 in hex; empty: unknown
};

// With the device library installed. Ends with the summary of the units
// taken, and returns stationExitStatus of them (unit_row.h); --all returns
// exitNoDevice when it found no unit of the family.
int runStation(const StationOptions& options);
// The station's --image file was refused (refusal: "FILE: refused: ..."):
// said on standard error and, with --json, as the one JSON object of its
// output. Returns exitNotUpdated.
int refuseStationImage(const std::string& refusal, bool json);

}  // namespace tavrix
