#pragma once
// Seeded runs of the whole update against the simulated device in virtual
// time, each with faults injected at randomly chosen library calls, and the
// checks every run must pass whatever the faults did:
//   - "updated" only with the image in every marked page and a valid signature;
//   - the run ends in bounded virtual time, the lock destroyed, no handle open;
//   - a valid signature only over the old firmware untouched or the new one whole;
//   - a device left without a valid signature is met in bootloader mode by
//     the next run, which updates it.
// Shared by the test suite (a few hundred seeds) and tavrix_fault_campaign.
#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "sim/simulated_bus.h"

namespace tavrix::faults {

// How the device stands before the run.
enum class StartState {
    ApplicationOlder,   // firmware 1.0 running; the image is newer
    ApplicationNewer,   // firmware 2.0 running; the user agrees to the downgrade
    BootloaderValid,    // in its bootloader over complete firmware 1.0
    BootloaderErased,   // in its bootloader after an interrupted update
};
constexpr unsigned startStateCount = 4;

enum class Outcome {
    Updated,
    UpdatedResetNotSent,  // the one case the design allows: the restart request failed
    NotUpdated,
    NoDevice,             // the first discovery found nothing usable
    Refused,              // the run did not start (another was active)
};
constexpr unsigned outcomeCount = 5;

constexpr unsigned faultKindCount = 6;

// Everything a seed decides.
struct Scenario {
    uint64_t seed = 0;
    StartState start = StartState::ApplicationOlder;
    sim::BusConfig bus;  // the device, the timing and the faults
};

struct RunReport {
    Scenario scenario;
    Outcome outcome = Outcome::Refused;
    uint32_t virtualMilliseconds = 0;
    unsigned warnings = 0;
    std::string firstWarning;
    bool recoveryNeeded = false;  // the run left the signature invalid
    bool recovered = false;       // and the next run updated the device
    std::vector<std::string> violations;  // empty when every check held
};

Scenario makeScenario(uint64_t seed);
RunReport runScenario(const Scenario& scenario);
inline RunReport runSeed(uint64_t seed) { return runScenario(makeScenario(seed)); }

const char* name(sim::FaultKind kind);
const char* name(Outcome outcome);
const char* name(StartState start);
// Start state, timing and faults, enough to see what a seed does.
std::string describe(const Scenario& scenario);
// The scenario and every violation, with the seed to replay.
std::string describe(const RunReport& report);

// Runs by fault kind and outcome. A run that carries faults of several
// kinds counts once in each of their rows.
class Summary {
public:
    void add(const RunReport& report);
    std::string table() const;
    unsigned runs() const { return runs_; }
    unsigned violations() const { return violatingRuns_; }
    // Runs that carried only faults of this kind and ended with this outcome.
    unsigned soleKindRuns(sim::FaultKind kind, Outcome outcome) const;

private:
    struct Row {
        unsigned runs = 0;
        std::array<unsigned, outcomeCount> outcomes{};
        unsigned recoveries = 0;
        unsigned recovered = 0;
        unsigned violating = 0;
    };
    std::array<Row, faultKindCount> byKind_{};
    Row all_;
    std::array<std::array<unsigned, outcomeCount>, faultKindCount> soleKind_{};
    unsigned runs_ = 0;
    unsigned violatingRuns_ = 0;
};

// Aborts the process, naming the seed, when one run takes longer than
// `limitSeconds` of real time: a hang must not go unnamed.
// The parts of a campaign run that other sweeps over whole runs reuse.
struct CheckedRun {
    Outcome outcome = Outcome::Refused;
    uint32_t virtualMilliseconds = 0;
    unsigned warnings = 0;
    std::string firstWarning;
    unsigned calls = 0;  // library calls the run made
};
// One run on the simulated bus as it stands, its library wrapped in the
// handle ledger, then the checks every run must pass (ended in bounded
// virtual time, lock destroyed, the last line matching the outcome, no handle
// left open, "updated" only over the image with a valid signature), noted
// in `violations` under `which`. `bus` is the configuration the bus runs.
CheckedRun runAndCheck(const sim::BusConfig& bus, const char* which,
                       std::vector<std::string>& violations);
// Every page the built-in image marks holds the image's bytes.
bool holdsBuiltInImage(const FlashImage& flash);
sim::DeviceConfig startingDevice(StartState start);

class Watchdog {
public:
    explicit Watchdog(unsigned limitSeconds);
    ~Watchdog();
    Watchdog(const Watchdog&) = delete;
    Watchdog& operator=(const Watchdog&) = delete;
    void arm(uint64_t seed);
    void disarm();

private:
    struct State;
    std::unique_ptr<State> state_;
};

}  // namespace tavrix::faults
