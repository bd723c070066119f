#pragma once
// Our own stand-in for the hardware: a USB bus of zero or more simulated
// Tavrix devices, each running either its application firmware or its
// resident bootloader, reached through the same eight device library
// operations as a real device. Every test, benchmark and the demo mode talk
// to it. One process-wide bus; resetBus() sets it up afresh.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "device/device_library.h"
#include "device/device_selection.h"
#include "device/protocol.h"
#include "device/services.h"
#include "device/update_job.h"

namespace tavrix::sim {

enum class Mode { Application, Bootloader };

enum class TimeMode {
    Virtual,  // time advances only through the bus's own clock: deterministic
    Real,     // the steady clock; for demos and benchmarks
};

struct DeviceConfig {
    Mode mode = Mode::Application;
    // Serial strings of the two modes; the defaults are the real device's.
    std::string applicationSerial = tavrix::applicationSerial;
    std::string bootloaderSerial = tavrix::bootloaderSerial;
    std::string productString = "Tavrix Device";
    uint8_t deviceCode = 0x84;
    // The firmware in flash at start: its identity bytes sit at the end of
    // the signature page, and the validation signature marks it complete.
    uint8_t versionMajor = 1;
    uint8_t versionMinor = 0;
    bool signatureValid = true;
    std::array<uint8_t, 4> infoPrefix{'T', 'V', 'B', 'L'};
    // How long after the enter-bootloader request the device shows up again
    // under its bootloader serial; nullopt: never.
    std::optional<uint32_t> rebootDelayMilliseconds = 1000;
    // How long after a ResetDevice request the device shows up again: in
    // application mode when its signature is valid, else in bootloader mode.
    uint32_t resetDelayMilliseconds = 500;
    // How long after a ResetDevice request it stays listed, in its
    // bootloader, before it leaves the bus: a hub that reports the change
    // late. It answers nothing meanwhile.
    uint32_t listedAfterResetMilliseconds = 0;
    // This user may not open it: its strings cannot be read, it cannot be
    // opened, and the details query says PermissionDenied.
    bool refusesOpen = false;
    // The USB port it is plugged into ("1-2"), kept across its restarts;
    // empty: the bus reports none for it.
    std::string portPath;
    // Taken off the bench for good (as unplugged) this long after it is back
    // in its application from a restart with a valid signature: on a bench
    // without port paths an operator takes each updated unit away, and a
    // station takes the next unit only once the one before has left the bus.
    // Empty: it stays.
    std::optional<uint32_t> removedAfterUpdateMilliseconds;
    // On such a bench: a fresh unit, as configured here, is plugged into its
    // place this long after it was taken away, once. It is a new unit, with
    // its own firmware, that a station must write. Empty: none comes.
    std::optional<uint32_t> replacedAfterRemovalMilliseconds;
    // On a line, where units come and go for as long as the station runs:
    // the unit is plugged in (fresh, as configured here) this long after
    // the start; empty: it is there from the start.
    std::optional<uint32_t> arrivesAfterMilliseconds;
    // On a line: a fresh unit follows every unit that leaves for good
    // (taken away or pulled out), replacedAfterRemovalMilliseconds later,
    // not only the first.
    bool replacedEveryTime = false;
    // An operator who replugs a unit left without complete firmware: this
    // long after the host has closed it in its bootloader with its flash no
    // longer valid, it is pulled out, and plugged in again 1.5 s later
    // (longer than a station's look at the bus), the same unit with its
    // flash as it was. Empty: it stays.
    std::optional<uint32_t> repluggedAfterFailureMilliseconds;
};

// Device service times, in microseconds. Zero latency still needs one poll.
struct Timing {
    uint32_t roundTripMicroseconds = 1000;   // from request to readable reply
    uint32_t pageEraseMicroseconds = 20000;
    uint32_t blockWriteMicroseconds = 10000; // one 256-byte half
    uint32_t lateReplyMicroseconds = 150000; // a "late" reply misses the 100 ms wait
    uint32_t pollCostMicroseconds = 20;      // virtual time one queue check costs
    // Real time only: how long checkReceiveQueue may wait for data inside
    // the call when nothing is queued, so a polling caller does not spin.
    // It returns as soon as reply bytes arrive. A WriteBlock's first status
    // byte comes after the round trip, its second (and the page CRC) after
    // the block write as well.
    uint32_t queueCheckWaitMicroseconds = 0;
    // From a restart request (enter-bootloader, ResetDevice) until the device
    // drops off the bus; open handles to it fail from then on.
    uint32_t busLeaveMicroseconds = 10000;
    // An application that answers the enter-bootloader request stays on the
    // bus until the host has collected that answer (read it, flushed it or
    // closed the handle), so a host thread the scheduler holds back cannot
    // find it gone before it could look. In virtual time no longer than this
    // after its planned departure;
    uint32_t answerHoldMicroseconds = 1000000;
    // in real time, which a busy machine stretches at will, the bound is
    // counted in library calls on the bus after the planned departure, never
    // in time.
    uint32_t answerHoldCalls = 1000;
};

enum class Operation {
    CountDevices,
    GetProductString,
    OpenByIndex,
    CloseHandle,
    ReadBytes,
    WriteBytes,
    FlushBuffers,
    CheckReceiveQueue,
};

enum class FaultKind {
    CallFails,        // the operation returns a non-zero status and does nothing
    ReplyNeverComes,  // the request is carried out, its reply is dropped
    ReplyLate,        // the reply arrives after lateReplyMicroseconds
    BadStatus,        // the reply's first status byte is non-zero (request not carried out)
    WrongCrc,         // the page CRC in the reply is off by one
    Unplugged,        // the device leaves the bus: this and every later call on it fails
    // The device loses power before it sees the call, which fails. It comes
    // back resetDelayMilliseconds later with its flash as it was, in the
    // mode its signature dictates; handles from before are dead.
    PowerLost,
    // The call never returns, as over a driver that hangs; the bus goes on
    // serving other calls. Real time only: a virtual clock stops with it.
    // The window's test holds a run there to see its progress.
    Hangs,
};

// A fault hits the `occurrence`-th call (1-based) that matches its filters,
// and the `repeat`-1 matching calls after it (repeat 0: every matching call
// from then on). Calls are counted over the whole bus, or only those on
// `device` when it is set. The kinds that alter a reply match only writes
// whose request gets such a reply: ReplyNeverComes and ReplyLate any
// answered request, BadStatus one answered with a status byte, WrongCrc one
// answered with a page CRC (WriteBlock half 1). The command of a queue
// check or read is that of the last request written to the device;
// enumeration, open, close and flush belong to no command.
struct Fault {
    FaultKind kind = FaultKind::CallFails;
    std::optional<Operation> operation;  // any operation when empty
    int command = -1;  // first byte (command) of the request the call belongs to; -1 any
    unsigned occurrence = 1;
    unsigned repeat = 1;
    // Device number in BusConfig order: only calls on that device match (a
    // count of the bus belongs to no device); any device when empty.
    std::optional<int> device = std::nullopt;
};

struct BusConfig {
    std::vector<DeviceConfig> devices;
    TimeMode timeMode = TimeMode::Virtual;
    Timing timing;
    // Virtual tick count at start, to test the 32-bit wrap.
    uint32_t startTickMilliseconds = 0;
    std::vector<Fault> faults;
    // Off for long real-time runs, whose queue checks would pile up.
    bool recordCalls = true;
};

struct CallRecord {
    Operation operation;
    int device;                 // device number in BusConfig order, -1 when none
    DeviceStatus status;
    std::vector<uint8_t> bytes;  // written (WriteBytes) or read (ReadBytes)
    uint32_t option = 0;        // GetProductString option
    uint32_t queued = 0;        // CheckReceiveQueue: bytes reported queued
};

// Sets up the bus afresh; forgets all earlier state, records and faults.
void resetBus(const BusConfig& config);
// The eight operations on the process-wide bus.
DeviceLibrary simulatedLibrary();
// Answers for device `index` of the bus's current count, as the count,
// product strings and open index it: its port path, access Available (the
// bus never refuses an open for want of rights). False when the index is
// out of range or the device has no port path.
DeviceDetailsQuery simulatedDeviceDetails();
// The bus's clock: virtual time in Virtual mode (sleep advances it at once),
// the platform clock in Real mode.
Clock simulatedClock();

// Every library call the bus received, in order.
std::vector<CallRecord> callRecords();
// The requests written to one device (WriteBytes payloads), in order.
std::vector<std::vector<uint8_t>> requestsTo(int device);

// Inspection, by device number in BusConfig order.
FlashImage deviceFlash(int device);
// The validation signature as the bootloader would report it (0xFFFF erased).
uint16_t deviceSignature(int device);
Mode deviceMode(int device);
bool devicePresent(int device);
// Plugs an unplugged device back in: it powers up at once with its flash as
// it was, in the mode its signature dictates.
void plugIn(int device);
bool deviceFlashKeysSet(int device);
// Bytes readable now in a device's receive queue.
uint32_t queuedBytes(int device);
// Handles opened and not yet closed.
unsigned openHandleCount();
// Number of ResetDevice requests a device received.
unsigned resetCount(int device);
// Number of SetFlashKeys requests that unlocked its flash: writes begun.
unsigned writesBegunCount(int device);
// Writes begun on each unit that sat in device's place, the first first.
std::vector<unsigned> writesByUnit(int device);
// The most units that were being written at the same moment since the bus
// was set up. A unit is being written from the SetFlashKeys request that
// unlocks its flash until it restarts (ResetDevice), loses power or leaves
// the bus.
unsigned mostUnitsWrittenAtOnce();

// Named scenarios for the demo mode and the front-ends:
//   "app-older" (default), "bootloader", "newer-firmware", "no-device",
//   "never-returns", "crc-failure": one unit (or none), without port path;
//   "station": four application units 1.0 at ports "1-1".."1-4"; the one at
//   "1-2" fails every page CRC, the one at "1-3" is unplugged as the host
//   writes its 30th page;
//   "fleet": eight good application units 1.0 at ports "1-1".."1-8".
//   "fleet32": the same with 32 units, "1-1".."1-32": a full line at once.
//   "line": units that come and go on four ports for as long as a station
//   runs (sim/line_scenario.h); its station and units share one bus.
// Taken by name but not listed, for the station's tests and sweep:
//   "late-listing": the fleet's first two units, the one at "1-1" listed
//   in its bootloader 2 s after its reset;
//   "slow-comeback": the same, the one at "1-1" back 20 s after its reset;
//   "no-permission": the fleet's first three units, the one at "1-2" may
//   not be opened;
//   "bench": two application units 1.0 without port paths, as on a Windows
//   bench; each unit restarted with new firmware is gone 1.5 s, and 1.5 s
//   after it is back in its application it is taken off the bench for good.
//   A unit that was not updated stays.
// The bus is in virtual time; a front-end sets real time itself.
// False for an unknown name.
bool scenarioConfig(const std::string& name, BusConfig& config);
std::vector<std::string> scenarioNames();

}  // namespace tavrix::sim
