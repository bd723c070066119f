#include "tests/faults/fault_campaign.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <mutex>
#include <sstream>
#include <thread>
#include <utility>

#include "app/run/update_run.h"
#include "device/bootloader_commands.h"
#include "device/device_lock.h"
#include "device/protocol.h"
#include "device/services.h"
#include "device/update_job.h"
#include "image/hex_loader.h"
#include "tests/faults/handle_ledger.h"

namespace tavrix::faults {
namespace {

using sim::FaultKind;
using sim::Operation;

constexpr uint8_t imageDeviceCode = 0x84;  // the built-in image's device
constexpr uint32_t settleMilliseconds = 5000;  // long enough for any restart to finish
// Virtual time one request may cost at most: its reply comes in up to three
// parts, each awaited for at most 100 ms.
constexpr uint32_t awaitedPartsPerRequest = 3;
constexpr uint32_t boundSlackMilliseconds = 1000;
// Virtual time one queue check costs: fine steps find the edges of the
// 100 ms wait, coarse ones keep a run cheap.
constexpr std::array<uint32_t, 3> pollCosts{50, 200, 1000};
// The run after a fault-free power cycle needs no fine steps.
constexpr uint32_t recoveryPollCost = 1000;

// splitmix64: the same sequence from a seed on every compiler and library.
class Random {
public:
    explicit Random(uint64_t seed) : state_(seed) {}
    uint64_t next() {
        uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }
    // 0 .. n-1; n > 0
    uint32_t below(uint32_t n) { return static_cast<uint32_t>(next() % n); }
    bool percent(uint32_t p) { return below(100) < p; }

private:
    uint64_t state_;
};

// --- What a fault-free run does, to aim faults at calls that happen ---

struct WriteCall {
    uint8_t command = 0;
    bool answered = false;
    bool hasStatus = false;
    bool hasCrc = false;
};

struct Reference {
    std::array<uint32_t, 8> operationCounts{};
    std::vector<WriteCall> writes;
};

bool isEnterBootloaderRequest(const std::vector<uint8_t>& bytes) {
    const auto expected = makeEnterBootloaderRequest();
    return std::equal(bytes.begin(), bytes.end(), expected.begin(), expected.end());
}

// The reply a request gets, as the device's protocol defines it.
WriteCall classify(const std::vector<uint8_t>& bytes) {
    WriteCall call;
    if (bytes.empty()) return call;
    call.command = bytes[0];
    if (isEnterBootloaderRequest(bytes)) {
        call.answered = true;
        return call;
    }
    const auto sized = [&](unsigned n) { return bytes.size() == n; };
    switch (static_cast<BootloaderCommand>(bytes[0])) {
        case BootloaderCommand::GetInfo:
            call.answered = sized(getInfoRequestSize);
            break;
        case BootloaderCommand::SetPage:
            call.answered = call.hasStatus = sized(setPageRequestSize);
            break;
        case BootloaderCommand::ErasePage:
            call.answered = call.hasStatus = sized(erasePageRequestSize);
            break;
        case BootloaderCommand::WriteBlock:
            call.answered = call.hasStatus = sized(writeBlockRequestSize);
            call.hasCrc = call.answered && bytes[1] == 1;
            break;
        case BootloaderCommand::SetFlashKeys:
            call.answered = call.hasStatus = sized(setFlashKeysRequestSize);
            break;
        case BootloaderCommand::WriteSignature:
            call.answered = call.hasStatus = sized(writeSignatureRequestSize);
            break;
        case BootloaderCommand::ResetDevice:
            break;
    }
    return call;
}

bool canHit(FaultKind kind, const WriteCall& call) {
    switch (kind) {
        case FaultKind::ReplyNeverComes:
        case FaultKind::ReplyLate:
            return call.answered;
        case FaultKind::BadStatus:
            return call.hasStatus;
        case FaultKind::WrongCrc:
            return call.hasCrc;
        case FaultKind::CallFails:
        case FaultKind::Unplugged:
        case FaultKind::PowerLost:
            return true;
        case FaultKind::Hangs:  // a run that never ends has no outcome to count
            return false;
    }
    return false;
}

// --- The host side of a run: the user answers Yes, boxes are counted ---

struct HostRecord {
    unsigned warnings = 0;
    std::string firstWarning;
    bool resetBoxShown = false;
    std::wstring lastFirstLine;  // the last text painted at line 1
};

constexpr int firstLineY = 10;

HostRecord* currentHost = nullptr;

void installServices(HostRecord& host) {
    currentHost = &host;
    resetServices();
    Services& s = services();
    s.library = ledgerLibrary(sim::simulatedLibrary());
    s.clock = sim::simulatedClock();
    s.writeDiagnostic = [](std::string_view) {};
    s.userInterface.showWarning = [](const char* text) {
        HostRecord& h = *currentHost;
        if (h.warnings++ == 0) h.firstWarning = text;
        if (std::string_view(text) == "Error Resetting Firmware") h.resetBoxShown = true;
    };
    s.userInterface.askQuestion = [](const char*, const char*) { return Answer::Yes; };
    s.userInterface.paintStatusLine = [](int y, const wchar_t* text, int count) {
        if (y == firstLineY) currentHost->lastFirstLine.assign(text, static_cast<std::size_t>(count));
    };
}

struct RunResult {
    bool started = false;
    RunOutcome outcome = RunOutcome::None;
    uint32_t virtualMilliseconds = 0;
    HostRecord host;
};

// One run on the bus as it stands.
RunResult runOnCurrentBus() {
    RunResult result;
    installServices(result.host);
    const uint32_t start = tickCount();
    result.started = runUpdateHere(result.outcome);
    result.virtualMilliseconds = tickCount() - start;  // wraps as the counter does
    return result;
}

RunResult runOnBus(const sim::BusConfig& bus) {
    sim::resetBus(bus);
    return runOnCurrentBus();
}

sim::DeviceConfig startDevice(StartState start) {
    sim::DeviceConfig device;
    device.deviceCode = imageDeviceCode;
    device.versionMajor = 1;
    device.versionMinor = 0;
    switch (start) {
        case StartState::ApplicationOlder:
            break;
        case StartState::ApplicationNewer:
            device.versionMajor = 2;
            break;
        case StartState::BootloaderValid:
            device.mode = sim::Mode::Bootloader;
            break;
        case StartState::BootloaderErased:
            device.mode = sim::Mode::Bootloader;
            device.signatureValid = false;
            break;
    }
    return device;
}

const Reference& referenceFor(StartState start, uint32_t pollCost) {
    static std::map<std::pair<StartState, uint32_t>, Reference> cache;
    const auto key = std::make_pair(start, pollCost);
    const auto found = cache.find(key);
    if (found != cache.end()) return found->second;

    sim::BusConfig bus;
    bus.devices = {startDevice(start)};
    bus.timing.pollCostMicroseconds = pollCost;
    runOnBus(bus);
    Reference reference;
    for (const sim::CallRecord& record : sim::callRecords()) {
        ++reference.operationCounts[static_cast<std::size_t>(record.operation)];
        if (record.operation == Operation::WriteBytes)
            reference.writes.push_back(classify(record.bytes));
    }
    resetServices();
    return cache.emplace(key, std::move(reference)).first->second;
}

// One fault at a random call of the fault-free run (the run it lands in
// takes another course from there on, which is the point).
sim::Fault makeFault(Random& random, const Reference& reference) {
    sim::Fault fault;
    fault.kind = static_cast<FaultKind>(random.below(faultKindCount));
    const bool onAnyCall = fault.kind == FaultKind::CallFails || fault.kind == FaultKind::Unplugged;

    std::vector<Operation> operations;
    for (std::size_t op = 0; op < reference.operationCounts.size(); ++op)
        if (reference.operationCounts[op] > 0) operations.push_back(static_cast<Operation>(op));
    const Operation operation =
        onAnyCall ? operations[random.below(static_cast<uint32_t>(operations.size()))]
                  : Operation::WriteBytes;
    fault.operation = operation;

    if (operation == Operation::WriteBytes) {
        // The command first, then one of its writes: the rare commands (the
        // reset, the signature) are hit as often as the thousands of blocks.
        std::vector<uint8_t> commands;
        const auto eligibleCommands = [&] {
            commands.clear();
            for (const WriteCall& call : reference.writes)
                if (canHit(fault.kind, call) &&
                    std::find(commands.begin(), commands.end(), call.command) == commands.end())
                    commands.push_back(call.command);
        };
        eligibleCommands();
        if (commands.empty()) {
            fault.kind = FaultKind::CallFails;
            eligibleCommands();
        }
        const uint8_t command = commands[random.below(static_cast<uint32_t>(commands.size()))];
        // The sim counts the writes that match both the command and the kind.
        uint32_t matching = 0;
        for (const WriteCall& call : reference.writes)
            if (call.command == command && canHit(fault.kind, call)) ++matching;
        fault.command = command;
        fault.occurrence = 1 + random.below(matching);
    } else {
        fault.command = -1;
        fault.occurrence =
            1 + random.below(reference.operationCounts[static_cast<std::size_t>(operation)]);
    }

    const uint32_t r = random.below(100);
    fault.repeat = r < 70 ? 1 : r < 85 ? 2 + random.below(4) : 0;
    return fault;
}

// --- Checks after a run ---

struct BuiltInImage {
    FlashImage flash{};
    PageMap map{};
    uint8_t signaturePage = 0;
};

const BuiltInImage& builtInImage() {
    static const BuiltInImage image = [] {
        BuiltInImage built;
        auto job = std::make_unique<UpdateJob>();
        job->flashImage.fill(0xFF);
        job->pageMap.fill(0);
        if (!loadStoredImage(*job)) std::abort();  // the build refuses such an image
        built.flash = job->flashImage;
        built.map = job->pageMap;
        signaturePageFor(imageDeviceCode, built.signaturePage);
        return built;
    }();
    return image;
}

// The marked pages whose flash differs from the image.
std::vector<unsigned> differingPages(const FlashImage& flash) {
    const BuiltInImage& image = builtInImage();
    std::vector<unsigned> pages;
    for (unsigned page = firstApplicationPage; page <= image.signaturePage; ++page) {
        if (!image.map[page]) continue;
        const auto begin = static_cast<std::ptrdiff_t>(page * pageSize);
        if (!std::equal(flash.begin() + begin, flash.begin() + begin + pageSize,
                        image.flash.begin() + begin))
            pages.push_back(page);
    }
    return pages;
}

bool holdsImage(const FlashImage& flash) { return differingPages(flash).empty(); }

std::string pageList(const std::vector<unsigned>& pages) {
    std::string text;
    for (std::size_t i = 0; i < pages.size() && i < 8; ++i)
        text += (i ? ", " : "") + std::to_string(pages[i]);
    if (pages.size() > 8) text += ", ...";
    return text;
}

bool enterBootloaderRequestSent(int device) {
    for (const auto& request : sim::requestsTo(device))
        if (isEnterBootloaderRequest(request)) return true;
    return false;
}

std::string hex16(unsigned value) {
    char text[8];
    std::snprintf(text, sizeof text, "0x%04X", value);
    return text;
}

// `handlesBefore`: handles a previous run on the same bus left open.
void checkEnded(const RunResult& run, const sim::BusConfig& bus, const char* which,
                std::vector<std::string>& violations, unsigned handlesBefore = 0) {
    const auto note = [&](const std::string& text) {
        violations.push_back(std::string(which) + ": " + text);
    };
    if (!run.started) note("runUpdateHere refused to start");
    const auto requests = static_cast<uint32_t>(sim::requestsTo(0).size());
    const uint32_t perWait = replyTimeoutMilliseconds + bus.timing.pollCostMicroseconds / 1000 + 1;
    const uint32_t bound = modeSwitchPauseMilliseconds + perWait +
                           requests * awaitedPartsPerRequest * perWait + boundSlackMilliseconds;
    if (run.virtualMilliseconds > bound)
        note("took " + std::to_string(run.virtualMilliseconds) + " ms of virtual time, bound " +
             std::to_string(bound) + " ms");
    if (deviceLockExists()) note("deviceLock still exists after the run");
    // What the user reads must be what the run reports.
    const std::wstring& line = run.host.lastFirstLine;
    const bool saysUpdated = line.rfind(L"Firmware update ok", 0) == 0;
    const bool saysNotUpdated = line.rfind(L"Firmware  not updated", 0) == 0;
    if ((run.outcome == RunOutcome::Updated && !saysUpdated) ||
        (run.outcome == RunOutcome::NotUpdated && !saysNotUpdated) ||
        (run.outcome == RunOutcome::NoDevice && !line.empty()))
        note("the status line painted last does not match the outcome");
    // The updater must pass every handle it got to closeHandle; a close the
    // library refuses may leave its handle behind, nothing else may.
    const HandleAccount account = handleAccount();
    if (account.neverClosed != 0)
        note(std::to_string(account.neverClosed) + " handle(s) never passed to closeHandle");
    const unsigned handles = sim::openHandleCount() - std::min(sim::openHandleCount(), handlesBefore);
    if (handles > account.failedCloses)
        note(std::to_string(handles) + " device handle(s) left open");
}

void checkUpdatedClaim(const RunResult& run, const FlashImage& flash, uint16_t signature,
                       const char* which, std::vector<std::string>& violations) {
    if (run.outcome != RunOutcome::Updated) return;
    if (const auto pages = differingPages(flash); !pages.empty())
        violations.push_back(std::string(which) +
                             ": reported updated, but the flash differs from the image in page(s) " +
                             pageList(pages));
    if (signature != validationSignature)
        violations.push_back(std::string(which) + ": reported updated, but the signature is " +
                             hex16(signature));
}

Outcome outcomeOf(const RunResult& run) {
    if (!run.started) return Outcome::Refused;
    switch (run.outcome) {
        case RunOutcome::Updated:
            return run.host.resetBoxShown ? Outcome::UpdatedResetNotSent : Outcome::Updated;
        case RunOutcome::NoDevice:
            return Outcome::NoDevice;
        case RunOutcome::NotAccessible:  // the simulated device is always accessible
        case RunOutcome::NotUpdated:
        case RunOutcome::None:
            break;
    }
    return Outcome::NotUpdated;
}

// After a power cycle the bootloader stays in charge of a device whose
// firmware is not marked complete. The flash outside the identity bytes is
// not carried over: the next run erases every page before it writes it.
sim::BusConfig powerCycled(const sim::BusConfig& faulty, const FlashImage& flash,
                           uint16_t signature) {
    const sim::DeviceConfig& before = faulty.devices.front();
    sim::DeviceConfig device = before;
    uint8_t page = 0;
    signaturePageFor(before.deviceCode, page);
    const std::size_t identity = static_cast<std::size_t>(page) * pageSize;
    device.versionMajor = flash[identity + identityVersionMajorOffset];
    device.versionMinor = flash[identity + identityVersionMinorOffset];
    device.signatureValid = signature == validationSignature;
    device.mode = device.signatureValid ? sim::Mode::Application : sim::Mode::Bootloader;
    sim::BusConfig bus;
    bus.devices = {device};
    bus.recordCalls = false;
    bus.timing = faulty.timing;
    bus.timing.pollCostMicroseconds = recoveryPollCost;
    return bus;
}

void checkRecovery(const sim::BusConfig& faulty, const FlashImage& flash, uint16_t signature,
                   RunReport& report) {
    report.recoveryNeeded = true;
    const sim::BusConfig bus = powerCycled(faulty, flash, signature);
    const RunResult next = runOnBus(bus);
    std::vector<std::string>& violations = report.violations;
    checkEnded(next, bus, "next run", violations);
    const FlashImage after = sim::deviceFlash(0);
    const uint16_t afterSignature = sim::deviceSignature(0);
    checkUpdatedClaim(next, after, afterSignature, "next run", violations);
    if (enterBootloaderRequestSent(0))
        violations.push_back("next run: the device was not in bootloader mode");
    if (outcomeOf(next) != Outcome::Updated)
        violations.push_back(std::string("next run: did not update the device (") +
                             name(outcomeOf(next)) + ", first box: " + next.host.firstWarning + ")");
    report.recovered = outcomeOf(next) == Outcome::Updated && holdsImage(after) &&
                       afterSignature == validationSignature;
}

}  // namespace

Scenario makeScenario(uint64_t seed) {
    Random random(seed);
    Scenario scenario;
    scenario.seed = seed;
    scenario.start = static_cast<StartState>(random.below(startStateCount));
    sim::BusConfig& bus = scenario.bus;
    bus.devices = {startDevice(scenario.start)};
    bus.recordCalls = false;  // polls in the hundreds of thousands
    bus.timing.pollCostMicroseconds = pollCosts[random.below(pollCosts.size())];
    // Late replies land anywhere from just after a 100 ms wait to well past it.
    bus.timing.lateReplyMicroseconds = 100000 + random.below(150001);
    // Half the runs cross the 32-bit wrap of the tick counter.
    if (random.percent(50)) bus.startTickMilliseconds = 0xFFFFFFFFu - random.below(120000);

    const Reference& reference = referenceFor(scenario.start, bus.timing.pollCostMicroseconds);
    const uint32_t r = random.below(100);
    const unsigned faultCount = r < 60 ? 1 : r < 85 ? 2 : 3;
    for (unsigned i = 0; i < faultCount; ++i) bus.faults.push_back(makeFault(random, reference));
    return scenario;
}

RunReport runScenario(const Scenario& scenario) {
    RunReport report;
    report.scenario = scenario;
    sim::resetBus(scenario.bus);
    const FlashImage initialFlash = sim::deviceFlash(0);
    const RunResult run = runOnBus(scenario.bus);
    report.outcome = outcomeOf(run);
    report.virtualMilliseconds = run.virtualMilliseconds;
    report.warnings = run.host.warnings;
    report.firstWarning = run.host.firstWarning;

    checkEnded(run, scenario.bus, "run", report.violations);
    const FlashImage flash = sim::deviceFlash(0);
    const uint16_t signature = sim::deviceSignature(0);
    checkUpdatedClaim(run, flash, signature, "run", report.violations);
    // A device that will boot its application must find one there, whole:
    // the old firmware untouched or the new one complete.
    if (signature == validationSignature && flash != initialFlash && !holdsImage(flash))
        report.violations.push_back("run: valid signature over a partly written flash");

    // Let any restart under way finish, then look where the device stands.
    sleepMilliseconds(settleMilliseconds);
    if (signature != validationSignature && sim::devicePresent(0) &&
        sim::deviceMode(0) != sim::Mode::Bootloader)
        report.violations.push_back("run: unmarked firmware, yet the device is in application mode");

    if (signature != validationSignature)
        checkRecovery(scenario.bus, flash, signature, report);
    resetServices();
    return report;
}

const char* name(FaultKind kind) {
    switch (kind) {
        case FaultKind::CallFails: return "CallFails";
        case FaultKind::ReplyNeverComes: return "ReplyNeverComes";
        case FaultKind::ReplyLate: return "ReplyLate";
        case FaultKind::BadStatus: return "BadStatus";
        case FaultKind::WrongCrc: return "WrongCrc";
        case FaultKind::Unplugged: return "Unplugged";
        case FaultKind::PowerLost: return "PowerLost";
        case FaultKind::Hangs: return "Hangs";
    }
    return "?";
}

const char* name(Outcome outcome) {
    switch (outcome) {
        case Outcome::Updated: return "updated";
        case Outcome::UpdatedResetNotSent: return "updated, reset not sent";
        case Outcome::NotUpdated: return "not updated";
        case Outcome::NoDevice: return "no device";
        case Outcome::Refused: return "refused";
    }
    return "?";
}

const char* name(StartState start) {
    switch (start) {
        case StartState::ApplicationOlder: return "application 1.0";
        case StartState::ApplicationNewer: return "application 2.0 (downgrade)";
        case StartState::BootloaderValid: return "bootloader over valid 1.0";
        case StartState::BootloaderErased: return "bootloader, signature erased";
    }
    return "?";
}

namespace {

const char* name(Operation operation) {
    switch (operation) {
        case Operation::CountDevices: return "countDevices";
        case Operation::GetProductString: return "getProductString";
        case Operation::OpenByIndex: return "openByIndex";
        case Operation::CloseHandle: return "closeHandle";
        case Operation::ReadBytes: return "readBytes";
        case Operation::WriteBytes: return "writeBytes";
        case Operation::FlushBuffers: return "flushBuffers";
        case Operation::CheckReceiveQueue: return "checkReceiveQueue";
    }
    return "?";
}

}  // namespace

std::string describe(const Scenario& scenario) {
    std::ostringstream out;
    const sim::BusConfig& bus = scenario.bus;
    out << "seed " << scenario.seed << ": " << name(scenario.start) << ", poll cost "
        << bus.timing.pollCostMicroseconds << " us, late reply " << bus.timing.lateReplyMicroseconds
        << " us, tick start " << bus.startTickMilliseconds << "\n";
    for (const sim::Fault& fault : bus.faults) {
        out << "  " << name(fault.kind) << " on "
            << (fault.operation ? name(*fault.operation) : "any call");
        if (fault.command >= 0) out << " command " << hex16(static_cast<unsigned>(fault.command));
        out << ", occurrence " << fault.occurrence << ", repeat "
            << (fault.repeat == 0 ? std::string("forever") : std::to_string(fault.repeat)) << "\n";
    }
    return out.str();
}

std::string describe(const RunReport& report) {
    std::ostringstream out;
    out << describe(report.scenario) << "  outcome: " << name(report.outcome) << ", "
        << report.virtualMilliseconds << " ms virtual, " << report.warnings << " box(es)";
    if (report.warnings) out << ", first \"" << report.firstWarning << "\"";
    if (report.recoveryNeeded) out << (report.recovered ? ", next run updated it" : ", NOT recovered");
    out << "\n";
    for (const std::string& violation : report.violations) out << "  VIOLATION " << violation << "\n";
    out << "  replay: tavrix_fault_campaign --seed " << report.scenario.seed << "\n";
    return out.str();
}

void Summary::add(const RunReport& report) {
    ++runs_;
    const bool violating = !report.violations.empty();
    if (violating) ++violatingRuns_;
    const auto outcome = static_cast<std::size_t>(report.outcome);
    const auto count = [&](Row& row) {
        ++row.runs;
        ++row.outcomes[outcome];
        if (report.recoveryNeeded) ++row.recoveries;
        if (report.recovered) ++row.recovered;
        if (violating) ++row.violating;
    };
    count(all_);
    std::array<bool, faultKindCount> carried{};
    for (const sim::Fault& fault : report.scenario.bus.faults)
        carried[static_cast<std::size_t>(fault.kind)] = true;
    unsigned kinds = 0;
    std::size_t onlyKind = 0;
    for (std::size_t k = 0; k < faultKindCount; ++k) {
        if (!carried[k]) continue;
        count(byKind_[k]);
        ++kinds;
        onlyKind = k;
    }
    if (kinds == 1) ++soleKind_[onlyKind][outcome];
}

unsigned Summary::soleKindRuns(FaultKind kind, Outcome outcome) const {
    return soleKind_[static_cast<std::size_t>(kind)][static_cast<std::size_t>(outcome)];
}

std::string Summary::table() const {
    std::ostringstream out;
    char line[200];
    std::snprintf(line, sizeof line, "%-16s %7s %8s %10s %9s %7s %9s %9s %10s\n", "fault kind",
                  "runs", "updated", "upd/reset", "not upd.", "no dev", "erased", "recovered",
                  "VIOLATIONS");
    out << line;
    const auto print = [&](const char* label, const Row& row) {
        std::snprintf(line, sizeof line, "%-16s %7u %8u %10u %9u %7u %9u %9u %10u\n", label,
                      row.runs, row.outcomes[static_cast<std::size_t>(Outcome::Updated)],
                      row.outcomes[static_cast<std::size_t>(Outcome::UpdatedResetNotSent)],
                      row.outcomes[static_cast<std::size_t>(Outcome::NotUpdated)],
                      row.outcomes[static_cast<std::size_t>(Outcome::NoDevice)], row.recoveries,
                      row.recovered, row.violating);
        out << line;
    };
    for (std::size_t k = 0; k < faultKindCount; ++k) print(name(static_cast<FaultKind>(k)), byKind_[k]);
    print("all runs", all_);
    out << "(a run with faults of several kinds counts in each of their rows; \"erased\": runs that\n"
           " left the signature invalid, \"recovered\": of those, updated by the next run)\n";
    return out.str();
}

CheckedRun runAndCheck(const sim::BusConfig& bus, const char* which,
                       std::vector<std::string>& violations) {
    const unsigned handlesBefore = sim::openHandleCount();
    const RunResult run = runOnCurrentBus();
    CheckedRun checked;
    checked.outcome = outcomeOf(run);
    checked.virtualMilliseconds = run.virtualMilliseconds;
    checked.warnings = run.host.warnings;
    checked.firstWarning = run.host.firstWarning;
    checked.calls = handleAccount().calls;
    checkEnded(run, bus, which, violations, handlesBefore);
    checkUpdatedClaim(run, sim::deviceFlash(0), sim::deviceSignature(0), which, violations);
    resetServices();
    return checked;
}

bool holdsBuiltInImage(const FlashImage& flash) { return holdsImage(flash); }

sim::DeviceConfig startingDevice(StartState start) { return startDevice(start); }

struct Watchdog::State {
    std::mutex mutex;
    std::condition_variable changed;
    std::thread thread;
    std::chrono::seconds limit{0};
    bool stopping = false;
    bool armed = false;
    uint64_t seed = 0;
    std::chrono::steady_clock::time_point deadline;
};

Watchdog::Watchdog(unsigned limitSeconds) : state_(std::make_unique<State>()) {
    state_->limit = std::chrono::seconds(limitSeconds);
    state_->thread = std::thread([state = state_.get()] {
        std::unique_lock<std::mutex> lock(state->mutex);
        while (!state->stopping) {
            if (state->armed && std::chrono::steady_clock::now() >= state->deadline) {
                const auto seed = static_cast<unsigned long long>(state->seed);
                std::fprintf(stderr, "seed %llu: the run did not end within %lld s; replay with --seed %llu\n",
                             seed, static_cast<long long>(state->limit.count()), seed);
                std::fflush(stderr);
                std::abort();
            }
            if (state->armed)
                state->changed.wait_until(lock, state->deadline);
            else
                state->changed.wait(lock);
        }
    });
}

Watchdog::~Watchdog() {
    {
        std::lock_guard<std::mutex> lock(state_->mutex);
        state_->stopping = true;
    }
    state_->changed.notify_all();
    state_->thread.join();
}

void Watchdog::arm(uint64_t seed) {
    {
        std::lock_guard<std::mutex> lock(state_->mutex);
        state_->armed = true;
        state_->seed = seed;
        state_->deadline = std::chrono::steady_clock::now() + state_->limit;
    }
    state_->changed.notify_all();
}

void Watchdog::disarm() {
    {
        std::lock_guard<std::mutex> lock(state_->mutex);
        state_->armed = false;
    }
    state_->changed.notify_all();
}

}  // namespace tavrix::faults
