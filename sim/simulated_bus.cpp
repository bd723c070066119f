/*
 * Simulates a device library and the bus behind it in memory, with a virtual or a real clock and
 * injected faults. The library functions share one pattern: a BusCall takes the bus lock,
 * advance() applies the events now due, the device is looked up and recorded, faults are matched,
 * and finish() stores the outcome. The bus, its handles and its clock are one state shared by the
 * whole process, which resetBus() replaces as a whole. The inspection functions further down read
 * that state under the same lock, so a test can look on while another thread makes calls.
 */
#include "sim/simulated_bus.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <map>
#include <mutex>
#include <utility>

#include "platform/platform.h"
#include "sim/device_model.h"
#include "sim/fault_matching.h"

namespace tavrix::sim {
namespace {

using SteadyClock = std::chrono::steady_clock;

// The bus's own failures; callers only tell zero from non-zero.
constexpr DeviceStatus statusInvalidArgument = 1;
constexpr DeviceStatus statusNoSuchDevice = 2;
constexpr DeviceStatus statusInvalidHandle = 3;
// The same number as sharedBusGoneStatus, so a process that lost the host of a shared bus sees
// what it would see for a device that left.
constexpr DeviceStatus statusDeviceGone = 4;
constexpr DeviceStatus statusAlreadyOpen = 5;
constexpr DeviceStatus statusNotEnoughData = 6;
constexpr DeviceStatus statusInjectedFailure = 7;
constexpr DeviceStatus statusNoPermission = 8;

struct OpenHandle {
    int device = -1;
    unsigned epoch = 0;  // a handle dies when its device leaves the bus
};

struct Bus {
    BusConfig config;
    std::vector<SimulatedDevice> devices;
    // An entry outlives its device's stay on the bus and goes when the handle is closed or the bus
    // is reset; usable() tells live entries from dead ones.
    std::map<DeviceHandle, OpenHandle> handles;
    // Counts up with each open, so a closed handle's number does not come back to life on the same
    // bus. It starts at 1 again after resetBus().
    DeviceHandle nextHandle = 1;
    Microseconds virtualNow = 0;
    // The zero point of real time. resetBus() builds a new Bus, so time starts again from zero
    // there.
    SteadyClock::time_point realStart = SteadyClock::now();
    std::vector<CallRecord> records;
    // One entry for each configured fault, in the same order; resetBus() sizes it.
    std::vector<unsigned> faultMatches;
    // Devices with a departure or return ahead; only they need the clock's
    // attention, so idle units cost a poll nothing.
    std::vector<int> scheduled;
    // A high-water mark, raised in BusCall::finish() and set back to zero only by a reset.
    unsigned mostWrittenAtOnce = 0;
};

// One lock for the whole bus: the library may be called from a run's
// thread while a test's thread inspects.
struct Shared {
    std::mutex mutex;
    // Signalled after a write, a plug-in, a reset and an injected unplugging or power loss. Queue
    // checks wait on it in real time, and a hanging call waits on it for good.
    std::condition_variable changed;
    Bus bus;
};

// Never destroyed: a thread serving a shared bus may still be in a call as
// the process ends.
Shared& shared() {
    static Shared* instance = new Shared;
    return *instance;
}

bool isVirtual(const Bus& bus) { return bus.config.timeMode == TimeMode::Virtual; }

// Microseconds since the bus was reset. In virtual time the value moves only when a queue check or
// a sleep adds to it, so runs do not depend on the speed of the machine.
Microseconds now(const Bus& bus) {
    if (isVirtual(bus)) return bus.virtualNow;
    return static_cast<Microseconds>(std::chrono::duration_cast<std::chrono::microseconds>(
                                         SteadyClock::now() - bus.realStart)
                                         .count());
}

// Decides which devices stay in Bus::scheduled. A new kind of timed event has to be added here
// too, or advance() will drop the device before the event is due.
bool hasEventAhead(const SimulatedDevice& device) {
    return device.departAt.has_value() || device.returnAt.has_value() ||
           device.removeAt.has_value() || device.replaceAt.has_value() ||
           device.pullAt.has_value() || device.replugAt.has_value();
}

bool validDevice(const Bus& bus, int device) {
    return device >= 0 && static_cast<std::size_t>(device) < bus.devices.size();
}

// Called after anything that may have planned a departure or return.
void watch(Bus& bus, int device) {
    if (!validDevice(bus, device) || !hasEventAhead(bus.devices[static_cast<std::size_t>(device)]))
        return;
    // A device is listed once however many events it has ahead, as one pass of advance() applies
    // those that are due.
    if (std::find(bus.scheduled.begin(), bus.scheduled.end(), device) == bus.scheduled.end())
        bus.scheduled.push_back(device);
}

void advance(Bus& bus) {
    if (bus.scheduled.empty()) return;
    const Microseconds t = now(bus);
    // Applying an event may plan another, so the device is asked again afterwards and leaves the
    // list only when nothing is ahead of it.
    std::erase_if(bus.scheduled, [&](int device) {
        SimulatedDevice& target = bus.devices[static_cast<std::size_t>(device)];
        applyDueEvents(target, t);
        return !hasEventAhead(target);
    });
}

// Devices on the bus are indexed in configuration order, absent ones skipped.
int deviceAtIndex(const Bus& bus, uint32_t index) {
    // With devices 0 and 2 present and 1 absent, index 1 gives device 2. The same index can
    // therefore mean another device after one comes or goes, which is why callers run advance()
    // first.
    uint32_t seen = 0;
    for (std::size_t i = 0; i < bus.devices.size(); ++i) {
        if (!bus.devices[i].present) continue;
        if (seen++ == index) return static_cast<int>(i);
    }
    return -1;
}

// Gives the device even when it has left the bus since the open, so that the call record and the
// fault matching can still name it; usable() must be asked before the device is used.
int deviceOfHandle(const Bus& bus, DeviceHandle handle) {
    const auto it = bus.handles.find(handle);
    return it == bus.handles.end() ? -1 : it->second.device;
}

// Open, and its device still on the bus since the open.
bool usable(const Bus& bus, DeviceHandle handle) {
    const auto it = bus.handles.find(handle);
    if (it == bus.handles.end()) return false;
    const SimulatedDevice& device = bus.devices[static_cast<std::size_t>(it->second.device)];
    // The epoch is compared because a device may have left and come back: it is present again, yet
    // a handle from before stays dead and must be closed and opened anew.
    return device.present && !device.unplugged && device.epoch == it->second.epoch;
}

DeviceStatus handleStatus(const Bus& bus, DeviceHandle handle) {
    // Meant for a handle that usable() has turned down: one still in the map lost its device, any
    // other was never opened or is already closed.
    return bus.handles.count(handle) ? statusDeviceGone : statusInvalidHandle;
}

// One library call: holds the bus lock, matches faults, records the call.
class BusCall {
public:
    // The lock is held from here until the call object is destroyed, except while a wait gives it
    // back. The shared mutex is not recursive, so code inside a call must not use the inspection
    // functions, which lock it too.
    explicit BusCall(Operation operation) : lock_(shared().mutex), bus_(shared().bus) {
        record_.operation = operation;
        // Stays -1 for a call that concerns no device, such as a count, or whose index or handle
        // is unknown.
        record_.device = -1;
        record_.status = statusOk;
    }

    Bus& bus() { return bus_; }
    CallRecord& record() { return record_; }
    std::unique_lock<std::mutex>& lock() { return lock_; }

    // True when an injected fault makes this call fail.
    bool faulted(int command, const RequestShape& reply = {}) {
        // Matching uses the device in the record, so a caller has to set record().device before it
        // asks.
        const FaultHits hits = matchFaults(bus_.config.faults, bus_.faultMatches,
                                           {record_.operation, record_.device, command, reply});
        replyFaults_ = hits.reply;
        // Waiting gives the lock back, so the rest of the bus goes on.
        while (hits.hangs) shared().changed.wait(lock_);
        if (hits.unplugged || hits.powerLost) {
            // A call without a device of its own, such as a count, hits the first device present.
            int target = record_.device;
            if (!validDevice(bus_, target)) target = deviceAtIndex(bus_, 0);
            // A lone device is the one hit, even while it is away.
            if (!validDevice(bus_, target) && bus_.devices.size() == 1) target = 0;
            if (validDevice(bus_, target)) {
                SimulatedDevice& device = bus_.devices[static_cast<std::size_t>(target)];
                if (hits.powerLost) losePower(device, now(bus_));
                if (hits.unplugged) {
                    unplug(device);
                    leftForGood(device, now(bus_));
                }
                watch(bus_, target);
            }
            // Wakes queue checks asleep on this device, so they find their handle dead at once and
            // do not sit out their wait.
            shared().changed.notify_all();
        }
        // Unplugging or a power loss fails the call that met it as well, even if the fault did not
        // ask for a failure.
        return hits.callFails || hits.unplugged || hits.powerLost;
    }
    // Filled by faulted(), and handed on by a write so that the reply to it can be spoiled.
    const ReplyFaults& replyFaults() const { return replyFaults_; }

    DeviceStatus finish(DeviceStatus status) {
        // Writing begins only inside a call, so the count is never higher between calls.
        const auto writing = std::count_if(bus_.devices.begin(), bus_.devices.end(),
                                           [](const SimulatedDevice& d) { return d.beingWritten; });
        bus_.mostWrittenAtOnce = std::max(bus_.mostWrittenAtOnce, static_cast<unsigned>(writing));
        record_.status = status;
        // The record is moved away here, so finish() must come last and once per call; nothing may
        // be set through record() after it.
        if (bus_.config.recordCalls) bus_.records.push_back(std::move(record_));
        return status;
    }

private:
    std::unique_lock<std::mutex> lock_;
    Bus& bus_;
    CallRecord record_;
    ReplyFaults replyFaults_;
};

SimulatedDevice& deviceOf(Bus& bus, int device) {
    return bus.devices[static_cast<std::size_t>(device)];
}

bool refusesThisUser(const Bus& bus, int device) {
    return bus.devices[static_cast<std::size_t>(device)].config.refusesOpen;
}

// Reads and queue checks carry no command themselves, so a fault aimed at a command finds them
// through the last one the device was sent. Without a valid device it is -1.
int lastCommandOf(const Bus& bus, int device) {
    return validDevice(bus, device) ? bus.devices[static_cast<std::size_t>(device)].lastCommand : -1;
}

DeviceStatus TAVRIX_DEVICE_API busCountDevices(uint32_t* count) {
    BusCall call(Operation::CountDevices);
    advance(call.bus());
    if (call.faulted(-1)) return call.finish(statusInjectedFailure);
    if (!count) return call.finish(statusInvalidArgument);
    const auto& devices = call.bus().devices;
    *count = static_cast<uint32_t>(
        std::count_if(devices.begin(), devices.end(), [](const auto& d) { return d.present; }));
    return call.finish(statusOk);
}

DeviceStatus TAVRIX_DEVICE_API busGetProductString(uint32_t index, char* buffer256,
                                                   uint32_t option) {
    BusCall call(Operation::GetProductString);
    Bus& bus = call.bus();
    advance(bus);
    call.record().device = deviceAtIndex(bus, index);
    call.record().option = option;
    if (call.faulted(-1)) return call.finish(statusInjectedFailure);
    if (!buffer256) return call.finish(statusInvalidArgument);
    if (!validDevice(bus, call.record().device)) return call.finish(statusNoSuchDevice);
    if (refusesThisUser(bus, call.record().device)) return call.finish(statusNoPermission);
    const SimulatedDevice& device = deviceOf(bus, call.record().device);
    const std::string* text = nullptr;
    // The serial follows the mode, so the same unit reports another one while it is not in its
    // application.
    if (option == serialStringOption)
        text = device.mode == Mode::Application ? &device.config.applicationSerial
                                                : &device.config.bootloaderSerial;
    else if (option == productStringOption)
        text = &device.config.productString;
    else
        return call.finish(statusInvalidArgument);
    // A longer text is cut to leave room for the zero.
    const std::size_t length = std::min<std::size_t>(text->size(), deviceStringSize - 1);
    std::memcpy(buffer256, text->data(), length);
    buffer256[length] = '\0';
    return call.finish(statusOk);
}

DeviceStatus TAVRIX_DEVICE_API busOpenByIndex(uint32_t index, DeviceHandle* handle) {
    BusCall call(Operation::OpenByIndex);
    Bus& bus = call.bus();
    advance(bus);
    call.record().device = deviceAtIndex(bus, index);
    // Set before the first way out, so a caller that ignores the status is not left with an old or
    // random handle.
    if (handle) *handle = noDevice;
    if (call.faulted(-1)) return call.finish(statusInjectedFailure);
    if (!handle) return call.finish(statusInvalidArgument);
    const int device = call.record().device;
    if (!validDevice(bus, device)) return call.finish(statusNoSuchDevice);
    if (refusesThisUser(bus, device)) return call.finish(statusNoPermission);
    // Only a handle of the current epoch blocks a new open. One left over from before the device
    // went away does not, so a caller can open the device again before it closes the old handle.
    const unsigned epoch = deviceOf(bus, device).epoch;
    // Like the vendor library, one handle per device at a time.
    for (const auto& [number, open] : bus.handles)
        if (open.device == device && open.epoch == epoch) return call.finish(statusAlreadyOpen);
    *handle = bus.nextHandle++;
    bus.handles[*handle] = {device, epoch};
    return call.finish(statusOk);
}

DeviceStatus TAVRIX_DEVICE_API busCloseHandle(DeviceHandle handle) {
    BusCall call(Operation::CloseHandle);
    Bus& bus = call.bus();
    advance(bus);
    const int device = deviceOfHandle(bus, handle);
    call.record().device = device;
    // An injected failure leaves the handle in the map, so it still counts as open and still
    // blocks another open until a later close succeeds.
    if (call.faulted(-1)) return call.finish(statusInjectedFailure);
    if (device < 0) return call.finish(statusInvalidHandle);
    // Remembered now, because usable() would say no once the handle is erased, and the device must
    // still be told of the close below.
    const bool open = usable(bus, handle);
    if (open) releaseAnswerHold(deviceOf(bus, device));
    bus.handles.erase(handle);
    // The handle is released either way; a device that was pulled out
    // reports the close as failed, one that restarted does not.
    const DeviceStatus status = deviceOf(bus, device).unplugged ? statusDeviceGone : statusOk;
    if (open) {
        closedByHost(deviceOf(bus, device), now(bus));
        // The close may have planned an event, which advance() would miss if the device were not
        // listed.
        watch(bus, device);
    }
    return call.finish(status);
}

DeviceStatus TAVRIX_DEVICE_API busReadBytes(DeviceHandle handle, void* buffer, uint32_t count,
                                            uint32_t* done, void* /*completion*/) {
    BusCall call(Operation::ReadBytes);
    Bus& bus = call.bus();
    advance(bus);
    if (done) *done = 0;
    const int device = deviceOfHandle(bus, handle);
    call.record().device = device;
    // Matched before the handle is tested, so faults count and strike calls on dead handles too.
    if (call.faulted(lastCommandOf(bus, device))) return call.finish(statusInjectedFailure);
    if (!usable(bus, handle)) return call.finish(handleStatus(bus, handle));
    if (!buffer && count > 0) return call.finish(statusInvalidArgument);
    SimulatedDevice& target = deviceOf(bus, device);
    // A read takes all it asks for or nothing: with 5 bytes readable and 8 wanted it fails,
    // reports 0 done and leaves the 5 in place.
    if (readableBytes(target, now(bus)) < count) return call.finish(statusNotEnoughData);
    auto* out = static_cast<uint8_t*>(buffer);
    takeBytes(target, out, count);
    call.record().bytes.assign(out, out + count);
    if (done) *done = count;
    return call.finish(statusOk);
}

DeviceStatus TAVRIX_DEVICE_API busWriteBytes(DeviceHandle handle, const void* buffer,
                                             uint32_t count, uint32_t* done,
                                             void* /*completion*/) {
    BusCall call(Operation::WriteBytes);
    Bus& bus = call.bus();
    advance(bus);
    if (done) *done = 0;
    const int device = deviceOfHandle(bus, handle);
    call.record().device = device;
    // Comes before the fault matching, unlike in the other calls, because the request's shape is
    // needed there and cannot be taken from a null buffer.
    if (!buffer && count > 0) return call.finish(statusInvalidArgument);
    const auto* bytes = static_cast<const uint8_t*>(buffer);
    std::vector<uint8_t> request(bytes, bytes + count);
    RequestShape shape;
    if (usable(bus, handle))
        shape = shapeOf(deviceOf(bus, device), request.data(), request.size());
    else if (!request.empty())
        shape.command = request[0];
    // Recorded before the faults are matched, so the call record shows the bytes of a write that
    // failed as well.
    call.record().bytes = request;
    if (call.faulted(shape.command, shape)) return call.finish(statusInjectedFailure);
    if (!usable(bus, handle)) return call.finish(handleStatus(bus, handle));
    receiveRequest(deviceOf(bus, device), request, now(bus), bus.config.timing, call.replyFaults(),
                   bus.config.timeMode);
    watch(bus, device);
    if (done) *done = count;
    // The write may have queued a reply that is due before a sleeping queue check meant to wake,
    // so the check has to work out its wake time again.
    shared().changed.notify_all();
    return call.finish(statusOk);
}

DeviceStatus TAVRIX_DEVICE_API busFlushBuffers(DeviceHandle handle, uint32_t /*flushTransmit*/,
                                               uint32_t flushReceive) {
    BusCall call(Operation::FlushBuffers);
    Bus& bus = call.bus();
    advance(bus);
    const int device = deviceOfHandle(bus, handle);
    call.record().device = device;
    if (call.faulted(-1)) return call.finish(statusInjectedFailure);
    if (!usable(bus, handle)) return call.finish(handleStatus(bus, handle));
    // Replies still under way are dropped too: the host forgets them.
    if (flushReceive) deviceOf(bus, device).replies.clear();
    return call.finish(statusOk);
}

DeviceStatus TAVRIX_DEVICE_API busCheckReceiveQueue(DeviceHandle handle, uint32_t* queued,
                                                    uint32_t* queueStatus) {
    BusCall call(Operation::CheckReceiveQueue);
    Bus& bus = call.bus();
    // Cleared first, so each failing way out reports 0 bytes.
    if (queued) *queued = 0;
    if (queueStatus) *queueStatus = 0;
    // Each check costs virtual time, so that a caller polling for a reply
    // sees the reply arrive, or its wait run out.
    if (isVirtual(bus)) bus.virtualNow += bus.config.timing.pollCostMicroseconds;
    advance(bus);
    const int device = deviceOfHandle(bus, handle);
    call.record().device = device;
    if (call.faulted(lastCommandOf(bus, device))) return call.finish(statusInjectedFailure);
    if (!queued) return call.finish(statusInvalidArgument);

    // In real time, wait here briefly for the next reply bytes rather than
    // have the caller spin; return as soon as they arrive.
    const SteadyClock::time_point deadline =
        SteadyClock::now() + std::chrono::microseconds(bus.config.timing.queueCheckWaitMicroseconds);
    // Virtual time takes a single look, since the cost added above is all the time that passes.
    // Real time repeats until bytes arrive, the handle dies or the deadline is reached; running
    // out of time is a success with 0 queued.
    for (;;) {
        // The bound is read before the queue, so that a thread held back past
        // it still takes one look at what has arrived meanwhile.
        const bool lastLook = SteadyClock::now() >= deadline;
        if (!usable(bus, handle)) return call.finish(handleStatus(bus, handle));
        // Looked up again on each round: the wait below gives up the lock, and a reset meanwhile
        // replaces the devices and the handles.
        const SimulatedDevice& target = deviceOf(bus, deviceOfHandle(bus, handle));
        const Microseconds t = now(bus);
        *queued = readableBytes(target, t);
        if (*queued > 0 || isVirtual(bus) || lastLook) break;
        // With the deadline 2000 microseconds away and the next reply due in 300, the wait ends
        // after 300. With no reply under way it lasts until the deadline, unless a signal comes
        // first.
        SteadyClock::time_point wake = deadline;
        if (const auto next = nextReplyTime(target, t))
            wake = std::min(wake, bus.realStart + std::chrono::microseconds(*next));
        shared().changed.wait_until(call.lock(), wake);
        // Time has passed during the wait, so a departure may be due; it must be applied before
        // the handle is tested again.
        advance(bus);
    }
    call.record().queued = *queued;
    return call.finish(statusOk);
}

const SimulatedDevice* inspected(const Bus& bus, int device) {
    return validDevice(bus, device) ? &bus.devices[static_cast<std::size_t>(device)] : nullptr;
}

// Runs `look` on one device, under the lock and with due events applied.
template <typename Result, typename Look>
Result inspect(int device, Result absent, Look look) {
    // The results are copied out while the lock is held, so a caller may keep them while the bus
    // goes on.
    std::lock_guard<std::mutex> lock(shared().mutex);
    Bus& bus = shared().bus;
    advance(bus);
    const SimulatedDevice* target = inspected(bus, device);
    return target ? look(*target, bus) : absent;
}

}  // namespace

void resetBus(const BusConfig& config) {
    {
        std::lock_guard<std::mutex> lock(shared().mutex);
        // Built completely before it replaces the old bus. Handles, records and fault counts start
        // empty, so a handle from before the reset must not be used after it.
        Bus fresh;
        fresh.config = config;
        for (const DeviceConfig& device : config.devices) {
            fresh.devices.push_back(makeDevice(device));
            // A unit still to arrive is looked out for from the start.
            if (hasEventAhead(fresh.devices.back()))
                fresh.scheduled.push_back(static_cast<int>(fresh.devices.size()) - 1);
        }
        fresh.faultMatches.assign(config.faults.size(), 0);
        shared().bus = std::move(fresh);
    }
    // A queue check still asleep over the old bus wakes and looks its handle up in the new one.
    shared().changed.notify_all();
}

DeviceLibrary simulatedLibrary() {
    // The order is the order of DeviceLibrary's members; functions of different types in the wrong
    // place would not compile, so a swap matters most where two types agree.
    return DeviceLibrary{busCountDevices, busGetProductString, busOpenByIndex, busCloseHandle,
                         busReadBytes,    busWriteBytes,       busFlushBuffers, busCheckReceiveQueue};
}

DeviceDetailsQuery simulatedDeviceDetails() {
    // Uses no BusCall, so the query leaves no call record and meets no injected fault.
    return [](uint32_t index, bool /*testAccess*/, DeviceDetails& details) {
        std::lock_guard<std::mutex> lock(shared().mutex);
        Bus& bus = shared().bus;
        advance(bus);
        const int device = deviceAtIndex(bus, index);
        if (!validDevice(bus, device)) return false;
        const std::string& portPath = deviceOf(bus, device).config.portPath;
        // A device without a configured path counts as unknown here, though it can still be opened
        // by its index. One that refuses this user does get an answer, with PermissionDenied as
        // its access.
        if (portPath.empty()) return false;
        details.portPath = portPath;
        details.access = refusesThisUser(bus, device) ? DeviceAccess::PermissionDenied
                                                      : DeviceAccess::Available;
        return true;
    };
}

Clock simulatedClock() {
    Clock clock;
    clock.tickCount = [] {
        {
            std::lock_guard<std::mutex> lock(shared().mutex);
            const Bus& bus = shared().bus;
            // Whole milliseconds, rounded down: 1999 microseconds of virtual time add 1 to the
            // start tick. The cast keeps 32 bits, so the count wraps round to 0, which a start
            // tick near the top brings about early.
            if (isVirtual(bus))
                return static_cast<uint32_t>(bus.config.startTickMilliseconds +
                                             bus.virtualNow / 1000);
        }
        return platform::tickCount();
    };
    clock.sleepMilliseconds = [](uint32_t milliseconds) {
        {
            std::lock_guard<std::mutex> lock(shared().mutex);
            Bus& bus = shared().bus;
            if (isVirtual(bus)) {
                // Widened before it is multiplied, so a long sleep does not overflow 32 bits.
                // Nothing really sleeps: 5 milliseconds add 5000 to the clock and the events due
                // by then happen at once.
                bus.virtualNow += Microseconds{milliseconds} * 1000;
                advance(bus);
                return;
            }
        }
        // Outside the block, so the lock is free during the real sleep and other threads can go on
        // using the bus.
        platform::sleepMilliseconds(milliseconds);
    };
    return clock;
}

std::vector<CallRecord> callRecords() {
    std::lock_guard<std::mutex> lock(shared().mutex);
    // A copy, in the order the calls finished; it stays empty when the configuration does not ask
    // for records.
    return shared().bus.records;
}

std::vector<std::vector<uint8_t>> requestsTo(int device) {
    return inspect(device, std::vector<std::vector<uint8_t>>{},
                   [](const SimulatedDevice& d, const Bus&) { return d.requests; });
}

FlashImage deviceFlash(int device) {
    return inspect(device, FlashImage{}, [](const SimulatedDevice& d, const Bus&) { return d.flash; });
}

uint16_t deviceSignature(int device) {
    return inspect(device, erasedSignature,
                   [](const SimulatedDevice& d, const Bus&) { return d.signature; });
}

Mode deviceMode(int device) {
    // An index out of range also gives Application, so ask devicePresent() where the difference
    // matters.
    return inspect(device, Mode::Application,
                   [](const SimulatedDevice& d, const Bus&) { return d.mode; });
}

bool devicePresent(int device) {
    return inspect(device, false, [](const SimulatedDevice& d, const Bus&) { return d.present; });
}

void plugIn(int device) {
    {
        std::lock_guard<std::mutex> lock(shared().mutex);
        Bus& bus = shared().bus;
        if (!validDevice(bus, device)) return;
        // The overload for a SimulatedDevice, not this function again, which would lock the mutex
        // twice.
        plugIn(deviceOf(bus, device), now(bus));
        watch(bus, device);
    }
    shared().changed.notify_all();
}

bool deviceFlashKeysSet(int device) {
    return inspect(device, false,
                   [](const SimulatedDevice& d, const Bus&) { return d.flashKeysSet; });
}

uint32_t queuedBytes(int device) {
    // Counts what could be read at this moment. Looking does not move virtual time, whereas a
    // queue check does.
    return inspect(device, uint32_t{0},
                   [](const SimulatedDevice& d, const Bus& bus) { return readableBytes(d, now(bus)); });
}

unsigned openHandleCount() {
    std::lock_guard<std::mutex> lock(shared().mutex);
    // Includes handles whose device has left the bus, as they stay until they are closed; a caller
    // that forgets such a handle shows up here.
    return static_cast<unsigned>(shared().bus.handles.size());
}

unsigned resetCount(int device) {
    return inspect(device, 0u, [](const SimulatedDevice& d, const Bus&) { return d.resets; });
}

unsigned writesBegunCount(int device) {
    return inspect(device, 0u, [](const SimulatedDevice& d, const Bus&) { return d.writesBegun; });
}

std::vector<unsigned> writesByUnit(int device) {
    return inspect(device, std::vector<unsigned>{},
                   [](const SimulatedDevice& d, const Bus&) { return d.writesByUnit; });
}

unsigned mostUnitsWrittenAtOnce() {
    std::lock_guard<std::mutex> lock(shared().mutex);
    return shared().bus.mostWrittenAtOnce;
}

}  // namespace tavrix::sim
