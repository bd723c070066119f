#include "sim/device_model.h"

#include <algorithm>
#include <utility>

#include "device/bootloader_commands.h"
#include "device/crc16.h"

namespace tavrix::sim {
namespace {

// One part of a reply, readable `delay` after the request arrived.
struct ReplyPart {
    Microseconds delay = 0;
    std::vector<uint8_t> bytes;
};
using Reply = std::vector<ReplyPart>;

constexpr uint8_t commandByte(BootloaderCommand command) { return static_cast<uint8_t>(command); }

bool isEnterBootloaderRequest(const uint8_t* request, std::size_t size) {
    const auto expected = makeEnterBootloaderRequest();
    return size == expected.size() && std::equal(expected.begin(), expected.end(), request);
}

std::size_t pageOffset(unsigned page) { return static_cast<std::size_t>(page) * pageSize; }

uint8_t identityByte(const SimulatedDevice& device, unsigned offset) {
    return device.flash[pageOffset(signaturePageOf(device)) + offset];
}

// Leaves the bus after busLeaveMicroseconds; comes back after returnDelay
// milliseconds, if ever, in `returnMode`.
void scheduleRestart(SimulatedDevice& device, Microseconds now, const Timing& timing,
                     std::optional<uint32_t> returnDelay, Mode returnMode) {
    device.restarting = true;
    device.holdForAnswer = false;
    const Microseconds departure = now + timing.busLeaveMicroseconds;
    device.departAt = departure;
    device.returnAt.reset();
    if (returnDelay)
        device.returnAt = std::max(departure, now + Microseconds{*returnDelay} * 1000);
    device.returnMode = returnMode;
}

// Stays listed past its restart request, as a late hub reports it, and
// is gone for its usual restart time after that.
void lingerInBootloader(SimulatedDevice& device, Microseconds now) {
    const Microseconds lingering = Microseconds{device.config.listedAfterResetMilliseconds} * 1000;
    device.departAt = std::max(device.departAt.value_or(now), now + lingering);
    if (device.returnAt)
        device.returnAt =
            *device.departAt + Microseconds{device.config.resetDelayMilliseconds} * 1000;
}

// Erase and write need the flash keys and leave the bootloader's own pages alone.
uint8_t writableStatus(const SimulatedDevice& device) {
    if (!device.flashKeysSet) return statusFlashLocked;
    if (device.selectedPage < firstApplicationPage) return statusProtectedPage;
    return statusByteOk;
}

Reply infoReply(const SimulatedDevice& device, const Timing& timing) {
    std::vector<uint8_t> bytes(infoReplySize);
    for (unsigned i = 0; i < device.config.infoPrefix.size(); ++i)
        bytes[infoPrefixOffset + i] = device.config.infoPrefix[i];
    // The version is the one the application in flash carries.
    bytes[infoVersionMajorOffset] = identityByte(device, identityVersionMajorOffset);
    bytes[infoVersionMinorOffset] = identityByte(device, identityVersionMinorOffset);
    bytes[infoSignatureHighOffset] = static_cast<uint8_t>(device.signature >> 8);
    bytes[infoSignatureLowOffset] = static_cast<uint8_t>(device.signature & 0xFF);
    bytes[infoDeviceCodeOffset] = device.config.deviceCode;
    return {{timing.roundTripMicroseconds, std::move(bytes)}};
}

Reply statusReply(uint8_t status, Microseconds delay) { return {{delay, {status}}}; }

Reply writeBlock(SimulatedDevice& device, const std::vector<uint8_t>& request, const Timing& timing,
                 const ReplyFaults& faults) {
    const uint8_t half = request[1];
    // First status byte: the block was taken; second: it was written.
    uint8_t received = half > 1 ? statusBadHalf : statusByteOk;
    if (faults.badStatus) received = statusInjectedFault;
    uint8_t written = received == statusByteOk ? writableStatus(device) : received;
    Microseconds writeTime = 0;
    if (written == statusByteOk) {
        // Programming only clears bits; only an erase sets them again.
        const std::size_t offset = pageOffset(device.selectedPage) + half * halfPageSize;
        for (unsigned i = 0; i < halfPageSize; ++i) device.flash[offset + i] &= request[2 + i];
        writeTime = timing.blockWriteMicroseconds;
    }
    Reply reply{{timing.roundTripMicroseconds, {received}},
                {timing.roundTripMicroseconds + writeTime, {written}}};
    if (half == 1) {
        uint16_t crc = crc16Kermit(device.flash.data() + pageOffset(device.selectedPage), pageSize);
        if (faults.wrongCrc) crc = static_cast<uint16_t>(crc + 1);
        reply.back().bytes.push_back(static_cast<uint8_t>(crc >> 8));
        reply.back().bytes.push_back(static_cast<uint8_t>(crc & 0xFF));
    }
    return reply;
}

Reply bootloaderRequest(SimulatedDevice& device, const std::vector<uint8_t>& request,
                        Microseconds now, const Timing& timing, const ReplyFaults& faults) {
    const Microseconds roundTrip = timing.roundTripMicroseconds;
    // A refused request is not carried out; the refusal is its status byte.
    const auto refusal = [&](uint8_t status) {
        return faults.badStatus ? statusInjectedFault : status;
    };
    switch (static_cast<BootloaderCommand>(request[0])) {
        case BootloaderCommand::GetInfo:
            return infoReply(device, timing);
        case BootloaderCommand::SetPage: {
            uint8_t status = refusal(request[1] < pageCount ? statusByteOk : statusPageOutOfRange);
            if (status == statusByteOk) device.selectedPage = request[1];
            return statusReply(status, roundTrip);
        }
        case BootloaderCommand::ErasePage: {
            const uint8_t status = refusal(writableStatus(device));
            if (status != statusByteOk) return statusReply(status, roundTrip);
            std::fill_n(device.flash.begin() + static_cast<std::ptrdiff_t>(pageOffset(device.selectedPage)),
                        pageSize, uint8_t{0xFF});
            if (device.selectedPage == signaturePageOf(device)) device.signature = erasedSignature;
            return statusReply(status, roundTrip + timing.pageEraseMicroseconds);
        }
        case BootloaderCommand::WriteBlock:
            return writeBlock(device, request, timing, faults);
        case BootloaderCommand::ResetDevice: {
            ++device.resets;
            device.beingWritten = false;
            // A device whose application is not marked complete stays in its
            // bootloader, so an interrupted update can always be repeated.
            const Mode next =
                device.signature == validationSignature ? Mode::Application : Mode::Bootloader;
            scheduleRestart(device, now, timing, device.config.resetDelayMilliseconds, next);
            device.removeOnReturn = next == Mode::Application &&
                                    device.config.removedAfterUpdateMilliseconds.has_value();
            if (device.config.listedAfterResetMilliseconds > 0) lingerInBootloader(device, now);
            return {};
        }
        case BootloaderCommand::SetFlashKeys: {
            const uint8_t status = refusal(statusByteOk);
            // Any other pair locks the flash again.
            if (status == statusByteOk)
                device.flashKeysSet = request[1] == flashKeyFirst && request[2] == flashKeySecond;
            // Unlocking the flash is where an update begins to write.
            if (status == statusByteOk && device.flashKeysSet) {
                ++device.writesBegun;
                ++device.writesByUnit.back();
                device.beingWritten = true;
            }
            return statusReply(status, roundTrip);
        }
        case BootloaderCommand::WriteSignature: {
            const uint8_t status = refusal(device.flashKeysSet ? statusByteOk : statusFlashLocked);
            if (status == statusByteOk) {
                const auto written = static_cast<uint16_t>(request[1] | request[2] << 8);
                device.signature &= written;  // flash: bits are only cleared
            }
            return statusReply(status, roundTrip);
        }
    }
    return {};
}

void queueReply(SimulatedDevice& device, Microseconds now, const Timing& timing,
                const ReplyFaults& faults, Reply reply) {
    if (faults.neverComes) return;
    for (ReplyPart& part : reply) {
        Microseconds readyAt = now + part.delay;
        if (faults.late) readyAt = std::max(readyAt, now + timing.lateReplyMicroseconds);
        if (!device.replies.empty()) readyAt = std::max(readyAt, device.replies.back().readyAt);
        device.replies.push_back({readyAt, std::move(part.bytes)});
    }
}

}  // namespace

SimulatedDevice makeDevice(const DeviceConfig& config) {
    SimulatedDevice device;
    device.config = config;
    device.mode = config.mode;
    device.flash.fill(0xFF);
    const std::size_t identity = pageOffset(signaturePageOf(device));
    device.flash[identity + identityDeviceCodeOffset] = config.deviceCode;
    device.flash[identity + identityVersionMajorOffset] = config.versionMajor;
    device.flash[identity + identityVersionMinorOffset] = config.versionMinor;
    device.signature = config.signatureValid ? validationSignature : erasedSignature;
    if (config.arrivesAfterMilliseconds) {
        device.present = false;
        device.unplugged = true;
        device.replaceAt = Microseconds{*config.arrivesAfterMilliseconds} * 1000;
    }
    return device;
}

uint8_t signaturePageOf(const SimulatedDevice& device) {
    uint8_t page = 0;
    // A code the updater does not know still needs a place for its signature.
    if (!signaturePageFor(device.config.deviceCode, page)) page = deviceCodeTable.back().signaturePage;
    return page;
}

RequestShape shapeOf(const SimulatedDevice& device, const uint8_t* request, std::size_t size) {
    RequestShape shape;
    if (size == 0) return shape;
    shape.command = request[0];
    if (!device.present || device.restarting) return shape;
    if (device.mode == Mode::Application) {
        shape.answered = isEnterBootloaderRequest(request, size);
        return shape;
    }
    const auto sized = [&](unsigned expected) { return size == expected; };
    switch (request[0]) {
        case commandByte(BootloaderCommand::GetInfo):
            shape.answered = sized(getInfoRequestSize);
            break;
        case commandByte(BootloaderCommand::SetPage):
            shape.answered = shape.hasStatus = sized(setPageRequestSize);
            break;
        case commandByte(BootloaderCommand::ErasePage):
            shape.answered = shape.hasStatus = sized(erasePageRequestSize);
            break;
        case commandByte(BootloaderCommand::WriteBlock):
            shape.answered = shape.hasStatus = sized(writeBlockRequestSize);
            shape.hasCrc = shape.answered && request[1] == 1;
            break;
        case commandByte(BootloaderCommand::SetFlashKeys):
            shape.answered = shape.hasStatus = sized(setFlashKeysRequestSize);
            break;
        case commandByte(BootloaderCommand::WriteSignature):
            shape.answered = shape.hasStatus = sized(writeSignatureRequestSize);
            break;
        default:
            break;
    }
    return shape;
}

void receiveRequest(SimulatedDevice& device, const std::vector<uint8_t>& request, Microseconds now,
                    const Timing& timing, const ReplyFaults& faults, TimeMode timeMode) {
    device.requests.push_back(request);
    if (request.empty()) return;
    device.lastCommand = request[0];
    if (!device.present || device.restarting) return;
    const RequestShape shape = shapeOf(device, request.data(), request.size());
    if (device.mode == Mode::Application) {
        // The application firmware answers its one request and hands over;
        // everything else it receives goes unanswered.
        if (!shape.answered) return;
        queueReply(device, now, timing, faults,
                   {{timing.roundTripMicroseconds, {enterBootloaderAnswer}}});
        scheduleRestart(device, now, timing, device.config.rebootDelayMilliseconds,
                        Mode::Bootloader);
        // The firmware hands over once its answer has gone out to the host.
        device.holdForAnswer = !device.replies.empty();
        device.holdUntil.reset();
        if (timeMode == TimeMode::Virtual)
            device.holdUntil = *device.departAt + timing.answerHoldMicroseconds;
        device.holdCallsLeft = timing.answerHoldCalls;
        return;
    }
    const bool reset = request[0] == commandByte(BootloaderCommand::ResetDevice) &&
                       request.size() == resetDeviceRequestSize;
    // Unknown commands and requests of the wrong length are ignored.
    if (!shape.answered && !reset) return;
    queueReply(device, now, timing, faults, bootloaderRequest(device, request, now, timing, faults));
}

namespace {

// A replugged unit is away well longer than a station's look at the bus
// (every 500 ms), even on a loaded machine.
constexpr Microseconds replugGapMicroseconds = 1500000;

// The unit taken away is replaced by a fresh one, as the bench began with.
void seatFreshUnit(SimulatedDevice& device) {
    SimulatedDevice fresh = makeDevice(device.config);
    // Its arrival is now.
    fresh.present = true;
    fresh.unplugged = false;
    fresh.replaceAt.reset();
    fresh.epoch = device.epoch + 1;
    fresh.resets = device.resets;
    fresh.writesBegun = device.writesBegun;
    fresh.writesByUnit = device.writesByUnit;
    fresh.writesByUnit.push_back(0);
    fresh.replaced = true;
    fresh.requests = std::move(device.requests);
    device = std::move(fresh);
}

}  // namespace

void applyDueEvents(SimulatedDevice& device, Microseconds now) {
    if (!device.unplugged && device.pullAt && *device.pullAt <= now) {
        const Microseconds pulledAt = *device.pullAt;
        device.pullAt.reset();
        unplug(device);
        device.replugAt = pulledAt + replugGapMicroseconds;
    }
    if (device.unplugged && device.replugAt && *device.replugAt <= now) {
        device.replugAt.reset();
        plugIn(device, now);
        return;
    }
    if (device.unplugged && device.replaceAt && *device.replaceAt <= now) {
        seatFreshUnit(device);
        return;
    }
    if (device.unplugged) return;
    const bool due = device.departAt && *device.departAt <= now;
    bool held = device.holdForAnswer && !device.replies.empty();
    if (held && due) {
        if (device.holdUntil)
            held = now < *device.holdUntil;
        else if (device.holdCallsLeft > 0)
            --device.holdCallsLeft;
        else
            held = false;
    }
    if (due && !held) {
        device.departAt.reset();
        device.holdForAnswer = false;
        device.present = false;
        device.restarting = false;
        ++device.epoch;
        device.replies.clear();
        device.flashKeysSet = false;
        device.beingWritten = false;
    }
    if (!device.departAt && device.returnAt && *device.returnAt <= now) {
        if (device.removeOnReturn)
            device.removeAt = *device.returnAt +
                              Microseconds{*device.config.removedAfterUpdateMilliseconds} * 1000;
        device.removeOnReturn = false;
        device.returnAt.reset();
        device.present = true;
        device.mode = device.returnMode;
        device.selectedPage = 0;
        device.lastCommand = -1;
    }
    if (device.removeAt && *device.removeAt <= now) {
        const Microseconds removedAt = *device.removeAt;
        unplug(device);
        if (device.config.replacedAfterRemovalMilliseconds &&
            (!device.replaced || device.config.replacedEveryTime))
            device.replaceAt =
                removedAt + Microseconds{*device.config.replacedAfterRemovalMilliseconds} * 1000;
        // Due already when the bus was not looked at for a while.
        if (device.replaceAt && *device.replaceAt <= now) seatFreshUnit(device);
    }
}

void releaseAnswerHold(SimulatedDevice& device) { device.holdForAnswer = false; }

void leftForGood(SimulatedDevice& device, Microseconds now) {
    device.pullAt.reset();
    if (!device.config.replacedEveryTime || !device.config.replacedAfterRemovalMilliseconds ||
        device.replaceAt || device.replugAt)
        return;
    device.replaceAt = now + Microseconds{*device.config.replacedAfterRemovalMilliseconds} * 1000;
}

void closedByHost(SimulatedDevice& device, Microseconds now) {
    if (!device.config.repluggedAfterFailureMilliseconds || !device.present ||
        device.unplugged || device.restarting || device.departAt ||
        device.mode != Mode::Bootloader || device.signature == validationSignature)
        return;
    device.pullAt = now + Microseconds{*device.config.repluggedAfterFailureMilliseconds} * 1000;
}

void unplug(SimulatedDevice& device) {
    device.unplugged = true;
    device.beingWritten = false;
    device.removeOnReturn = false;
    device.removeAt.reset();
    device.holdForAnswer = false;
    device.present = false;
    device.restarting = false;
    device.departAt.reset();
    device.returnAt.reset();
    ++device.epoch;
    device.replies.clear();
    device.flashKeysSet = false;
}

namespace {

// Off the bus now; whatever was under way is lost, the flash is kept.
void dropOff(SimulatedDevice& device) {
    if (device.present) ++device.epoch;
    device.beingWritten = false;
    device.removeOnReturn = false;
    device.removeAt.reset();
    device.present = false;
    device.restarting = false;
    device.holdForAnswer = false;
    device.departAt.reset();
    device.returnAt.reset();
    device.replies.clear();
    device.flashKeysSet = false;
}

Mode powerUpMode(const SimulatedDevice& device) {
    return device.signature == validationSignature ? Mode::Application : Mode::Bootloader;
}

}  // namespace

void losePower(SimulatedDevice& device, Microseconds now) {
    if (device.unplugged) return;
    dropOff(device);
    device.returnAt = now + Microseconds{device.config.resetDelayMilliseconds} * 1000;
    device.returnMode = powerUpMode(device);
}

void plugIn(SimulatedDevice& device, Microseconds now) {
    if (!device.unplugged) return;
    device.unplugged = false;
    dropOff(device);
    device.returnAt = now;
    device.returnMode = powerUpMode(device);
    applyDueEvents(device, now);
}

uint32_t readableBytes(const SimulatedDevice& device, Microseconds now) {
    uint32_t total = 0;
    for (const ReplyChunk& chunk : device.replies) {
        if (chunk.readyAt > now) break;
        total += static_cast<uint32_t>(chunk.bytes.size());
    }
    return total;
}

std::optional<Microseconds> nextReplyTime(const SimulatedDevice& device, Microseconds now) {
    for (const ReplyChunk& chunk : device.replies)
        if (chunk.readyAt > now) return chunk.readyAt;
    return std::nullopt;
}

void takeBytes(SimulatedDevice& device, uint8_t* out, uint32_t count) {
    while (count > 0 && !device.replies.empty()) {
        std::vector<uint8_t>& bytes = device.replies.front().bytes;
        const auto n = static_cast<uint32_t>(std::min<std::size_t>(count, bytes.size()));
        std::copy_n(bytes.begin(), n, out);
        bytes.erase(bytes.begin(), bytes.begin() + n);
        out += n;
        count -= n;
        if (bytes.empty()) device.replies.pop_front();
    }
}

}  // namespace tavrix::sim
