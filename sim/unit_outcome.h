#pragma once
// What a sweep of the station asks of the simulated bus, through the
// environment, since the station starts each unit in a process of its own
// with its own bus:
//   TAVRIX_SIM_UNIT_FAULT=crc|late|unplug|refused|no-permission: every
//     unit of the scenario meets that fault in its own calls;
//   TAVRIX_SIM_OUTCOME_DIR=DIR: each device this process wrote to keeps a
//     record of what happened to it in DIR/<port> (see UnitOutcome), fresh
//     after every request, so that it holds whatever ends the process.
// And what a test of processes sharing one bus asks of the simulated device
// library (libtavrix-sim, the simulated hostlink.dll; not --simulate):
//   TAVRIX_SIM_SHARED_BUS=NAME: every process with the same NAME talks to
//     one bus, hosted by the first of them to make a call (sim/shared_bus.h);
//   TAVRIX_SIM_BUS_RECORD=FILE: the process that hosts the bus keeps a
//     record of it in FILE, rewritten whole after every call that changes
//     it: "most units written at once: N" and a line per device
//     (sim/bus_record.h). The "bench" scenario suits both.
#include <cstdint>
#include <string>

#include "device/device_library.h"
#include "device/device_selection.h"
#include "sim/simulated_bus.h"

namespace tavrix::sim {

// The fault kinds TAVRIX_SIM_UNIT_FAULT names.
bool knownUnitFault(const std::string& name);
// Adds the fault named by TAVRIX_SIM_UNIT_FAULT to every unit of config;
// false (config untouched) when it names none the bus itself carries.
bool applyUnitFaultFromEnvironment(BusConfig& config);
// The bus's library as a sweep asks for it: with TAVRIX_SIM_OUTCOME_DIR
// one that records each device's outcome after every call that can change
// it; with TAVRIX_SIM_UNIT_FAULT=no-permission one that may neither read
// a unit's strings nor open it, as a unit without the udev rule. For the
// bus set up by config.
DeviceLibrary sweepLibrary(const BusConfig& config);
// The bus's device details; with no-permission every unit's access is
// PermissionDenied.
DeviceDetailsQuery sweepDeviceDetails();

// What happened to one device, as its record says.
struct UnitOutcome {
    std::string port;
    bool signatureValid = false;
    uint64_t flashHash = 0;    // FNV-1a of the whole flash
    unsigned resets = 0;       // ResetDevice requests: restarted after a write
    unsigned writesBegun = 0;  // SetFlashKeys requests: updates that began writing
    unsigned requests = 0;
};

// Replaces the file at `path` with `text` whole, through a temporary file
// beside it, so that a reader never sees half of it.
bool replaceFileWhole(const std::string& path, const std::string& text);

// The record of the device at `port` in `directory`; false when there is
// none (no request reached it) or it cannot be read.
bool readUnitOutcome(const std::string& directory, const std::string& port, UnitOutcome& outcome);

}  // namespace tavrix::sim
