#pragma once
// What a station sees on the bus: the units of the family, by port path.
#include <functional>
#include <string>
#include <vector>

namespace tavrix {

struct SeenUnit {
    std::string port;    // empty: the library tells no port paths
    std::string serial;  // raw, as the device gave it; empty for a busy port
    // Its serial could not be read because this user may not open it.
    bool noPermission = false;
};

// Counts the devices and keeps the family units at the ports served
// (every port when `served` is empty). A unit at a port that `busy` names
// is only seen, not read: its own process talks to it. A device whose
// serial cannot be read is seen only when the library says this user may
// not open it (noPermission): it may well be one of the family. False when
// the count fails.
bool scanFamilyUnits(const std::vector<std::string>& served,
                     const std::function<bool(const std::string& port)>& busy,
                     std::vector<SeenUnit>& seen);

}  // namespace tavrix
