#pragma once
// One simulated device: what its application firmware and its bootloader do
// with each request, when their replies become readable, and when the
// device leaves and rejoins the bus. The bus holds its lock around every
// call made here.
#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <vector>

#include "sim/simulated_bus.h"

namespace tavrix::sim {

using Microseconds = uint64_t;

// The bootloader's refusals; the updater only tells zero from non-zero.
constexpr uint8_t statusPageOutOfRange = 0x01;
constexpr uint8_t statusFlashLocked = 0x02;    // flash keys not set
constexpr uint8_t statusProtectedPage = 0x03;  // pages below the first application page
constexpr uint8_t statusBadHalf = 0x04;
constexpr uint8_t statusInjectedFault = 0xEE;
constexpr uint8_t enterBootloaderAnswer = 0x00;

constexpr uint16_t erasedSignature = 0xFFFF;

struct ReplyChunk {
    Microseconds readyAt = 0;
    std::vector<uint8_t> bytes;
};

// What the reply to a request looks like, so that faults can be matched.
struct RequestShape {
    int command = -1;  // the request's first byte
    bool answered = false;
    bool hasStatus = false;
    bool hasCrc = false;
};

// How injected faults alter the reply to one request.
struct ReplyFaults {
    bool neverComes = false;
    bool late = false;
    bool badStatus = false;
    bool wrongCrc = false;
};

struct SimulatedDevice {
    DeviceConfig config;
    Mode mode = Mode::Application;
    bool present = true;
    bool unplugged = false;
    // Incremented at every departure; a handle belongs to one epoch.
    unsigned epoch = 0;
    // Between a restart request and the departure: requests are ignored.
    bool restarting = false;
    std::optional<Microseconds> departAt;
    // The departure waits for the host to collect the answer: until
    // holdUntil in virtual time, for holdCallsLeft more calls in real time.
    bool holdForAnswer = false;
    std::optional<Microseconds> holdUntil;
    uint32_t holdCallsLeft = 0;
    std::optional<Microseconds> returnAt;
    Mode returnMode = Mode::Bootloader;
    FlashImage flash{};
    uint16_t signature = erasedSignature;
    uint8_t selectedPage = 0;
    bool flashKeysSet = false;
    unsigned resets = 0;
    unsigned writesBegun = 0;
    // From the SetFlashKeys request that unlocks its flash until it
    // restarts, loses power or leaves.
    bool beingWritten = false;
    // Restarting with new firmware on a bench that takes updated units away:
    // removeAt is set once it is back, and it leaves for good then.
    bool removeOnReturn = false;
    std::optional<Microseconds> removeAt;
    // A fresh unit is plugged into its place then (replacedAfterRemoval).
    std::optional<Microseconds> replaceAt;
    bool replaced = false;
    // After a failed writing (repluggedAfterFailure): pulled out at
    // pullAt, plugged in again at replugAt.
    std::optional<Microseconds> pullAt;
    std::optional<Microseconds> replugAt;
    // Writes begun on each unit that sat here, the first unit first.
    std::vector<unsigned> writesByUnit{0};
    // Reply bytes in arrival order; readyAt never decreases along it, so a
    // late reply holds back the replies behind it as the link would.
    std::deque<ReplyChunk> replies;
    int lastCommand = -1;
    std::vector<std::vector<uint8_t>> requests;
};

SimulatedDevice makeDevice(const DeviceConfig& config);
// The page whose signature marks the application complete.
uint8_t signaturePageOf(const SimulatedDevice& device);

RequestShape shapeOf(const SimulatedDevice& device, const uint8_t* request, std::size_t size);
// Carries out one request written to the device and queues its reply.
// The hold for an unread answer is bounded in time under TimeMode::Virtual
// (and for a caller that drives applyDueEvents by the clock, not by calls),
// in bus calls under TimeMode::Real.
void receiveRequest(SimulatedDevice& device, const std::vector<uint8_t>& request, Microseconds now,
                    const Timing& timing, const ReplyFaults& faults,
                    TimeMode timeMode = TimeMode::Virtual);

// Departures, returns and removals that are due by `now`; called once for
// each call on the bus.
void applyDueEvents(SimulatedDevice& device, Microseconds now);
void unplug(SimulatedDevice& device);
// Gone for good at `now` (taken away, pulled out): on a line a fresh unit
// is planned for its port.
void leftForGood(SimulatedDevice& device, Microseconds now);
// The host closed its handle at `now`: a unit left without complete
// firmware is replugged where the configuration says an operator does.
void closedByHost(SimulatedDevice& device, Microseconds now);
// Power lost at `now`: off the bus at once, back after the reset delay.
void losePower(SimulatedDevice& device, Microseconds now);
// An unplugged device plugged in again at `now`.
void plugIn(SimulatedDevice& device, Microseconds now);
// The host let go of the device (closed its handle): nothing keeps it on the bus.
void releaseAnswerHold(SimulatedDevice& device);

uint32_t readableBytes(const SimulatedDevice& device, Microseconds now);
// The time the next reply bytes become readable, if any are under way.
std::optional<Microseconds> nextReplyTime(const SimulatedDevice& device, Microseconds now);
// Takes count readable bytes from the front of the queue.
void takeBytes(SimulatedDevice& device, uint8_t* out, uint32_t count);

}  // namespace tavrix::sim
