#pragma once
// The simulated line ("line"): units arrive one by one on four ports
// ("1-1".."1-4"); after its update each unit is taken off after a moment
// and a fresh one put in its place, for as long as the station runs. The
// first unit at "1-2" fails its CRC, is replugged and then succeeds; the
// first at "1-3" is pulled out as its 30th page is written. The same on
// every run: the operator's pauses come from a fixed seed, scaled by
// TAVRIX_SIM_LINE_SCALE (a factor; tests shorten them), though a port is
// never empty for less than 1.5 s, so that a station sees every swap.
#include <string>

#include "sim/simulated_bus.h"

namespace tavrix::sim {

void buildLine(BusConfig& config);

// Whether the station and its units must share the one bus (a scenario
// whose units come and go on it, as "line"'s do).
bool scenarioSharesBus(const std::string& name);

}  // namespace tavrix::sim
