#include "tests/faults/interruption_sweep.h"

#include <cstdio>
#include <cstdlib>
#include <sstream>

#include "device/protocol.h"
#include "tests/faults/handle_ledger.h"

namespace tavrix::faults {
namespace {

// Coarse polls keep a full update near a few thousand calls, so that every
// one of them can be cut; the edges of the reply wait are the campaign's job.
constexpr uint32_t sweepPollCostMicroseconds = 1000;
constexpr uint32_t settleMilliseconds = 5000;  // long enough for any restart to finish
// A cut run makes no more calls than the full update; past this many it is
// caught in a loop.
constexpr unsigned callLimitFactor = 2;

sim::BusConfig sweepBus() {
    sim::BusConfig bus;
    bus.devices = {startingDevice(StartState::ApplicationOlder)};
    bus.recordCalls = false;
    bus.timing.pollCostMicroseconds = sweepPollCostMicroseconds;
    return bus;
}

void settle() { sim::simulatedClock().sleepMilliseconds(settleMilliseconds); }

}  // namespace

unsigned fullUpdateCalls() {
    static const unsigned calls = [] {
        const sim::BusConfig bus = sweepBus();
        sim::resetBus(bus);
        std::vector<std::string> violations;
        const CheckedRun run = runAndCheck(bus, "fault-free run", violations);
        if (!violations.empty() || run.outcome != Outcome::Updated) {
            std::fprintf(stderr, "the fault-free full update failed: %s\n",
                         violations.empty() ? name(run.outcome) : violations.front().c_str());
            std::abort();
        }
        return run.calls;
    }();
    return calls;
}

CutReport runCut(Cut cut, unsigned call) {
    const unsigned limit = callLimitFactor * fullUpdateCalls();
    CutReport report;
    report.cut = cut;
    report.call = call;
    std::vector<std::string>& violations = report.violations;

    sim::BusConfig bus = sweepBus();
    sim::Fault fault;
    fault.kind = cut == Cut::DeviceGone ? sim::FaultKind::Unplugged : sim::FaultKind::PowerLost;
    fault.occurrence = call;
    bus.faults = {fault};
    sim::resetBus(bus);

    setCallLimit(limit);
    const CheckedRun cutRun = runAndCheck(bus, "cut run", violations);
    report.outcome = cutRun.outcome;
    report.calls = cutRun.calls;
    report.virtualMilliseconds = cutRun.virtualMilliseconds;
    report.firstWarning = cutRun.firstWarning;
    if (handleAccount().overLimit)
        violations.push_back("cut run: more than " + std::to_string(limit) + " library calls");
    if (cutRun.calls < call) violations.push_back("cut run: ended before the call it was to be cut at");

    // The device comes back as a person would find it: plugged in again, or
    // powered up again by itself, with its flash as the cut left it.
    if (cut == Cut::DeviceGone) sim::plugIn(0);
    settle();
    report.leftUnmarked = sim::deviceSignature(0) != validationSignature;
    if (report.leftUnmarked && sim::devicePresent(0) && sim::deviceMode(0) != sim::Mode::Bootloader)
        violations.push_back("cut run: unmarked firmware, yet the device is in application mode");

    const CheckedRun next = runAndCheck(bus, "next run", violations);
    setCallLimit(0);
    report.nextOutcome = next.outcome;
    if (handleAccount().overLimit)
        violations.push_back("next run: more than " + std::to_string(limit) + " library calls");
    if (!holdsBuiltInImage(sim::deviceFlash(0)))
        violations.push_back("next run: the flash does not hold the image");
    if (sim::deviceSignature(0) != validationSignature)
        violations.push_back("next run: the signature is not valid");
    return report;
}

const char* name(Cut cut) {
    switch (cut) {
        case Cut::DeviceGone: return "device gone";
        case Cut::PowerLost: return "power lost";
    }
    return "?";
}

std::string describe(const CutReport& report) {
    std::ostringstream out;
    out << name(report.cut) << " at call " << report.call << ": " << name(report.outcome) << ", "
        << report.calls << " calls, " << report.virtualMilliseconds << " ms virtual";
    if (!report.firstWarning.empty()) out << ", first box \"" << report.firstWarning << "\"";
    if (report.leftUnmarked) out << ", left unmarked";
    out << "; next run " << name(report.nextOutcome) << "\n";
    for (const std::string& violation : report.violations) out << "  VIOLATION " << violation << "\n";
    return out.str();
}

void SweepSummary::add(const CutReport& report) {
    Row& row = rows_[static_cast<std::size_t>(report.cut)];
    ++row.cuts;
    ++row.outcomes[static_cast<std::size_t>(report.outcome)];
    if (report.leftUnmarked) ++row.leftUnmarked;
    if (report.nextOutcome == Outcome::Updated) ++row.nextUpdated;
    if (!report.violations.empty()) {
        ++row.violating;
        ++violating_;
    }
}

std::string SweepSummary::table() const {
    std::ostringstream out;
    char line[200];
    std::snprintf(line, sizeof line, "%-12s %10s %8s %10s %9s %7s %9s %12s %10s\n", "cut",
                  "cut points", "updated", "upd/reset", "not upd.", "no dev", "unmarked",
                  "next updated", "VIOLATIONS");
    out << line;
    for (std::size_t k = 0; k < cutKindCount; ++k) {
        const Row& row = rows_[k];
        const auto count = [&](Outcome outcome) {
            return row.outcomes[static_cast<std::size_t>(outcome)];
        };
        std::snprintf(line, sizeof line, "%-12s %10u %8u %10u %9u %7u %9u %12u %10u\n",
                      name(static_cast<Cut>(k)), row.cuts, count(Outcome::Updated),
                      count(Outcome::UpdatedResetNotSent), count(Outcome::NotUpdated),
                      count(Outcome::NoDevice), row.leftUnmarked, row.nextUpdated, row.violating);
        out << line;
    }
    out << "(outcomes of the cut run; \"unmarked\": cuts that left the signature invalid;\n"
           " \"next updated\": the fault-free run after the cut updated the device)\n";
    return out.str();
}

}  // namespace tavrix::faults
