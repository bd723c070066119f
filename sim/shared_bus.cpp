#include "sim/shared_bus.h"

#include <algorithm>
#include <cstdio>
#include <mutex>
#include <set>

#include "platform/platform.h"
#include "sim/shared_bus_messages.h"
#include "sim/shared_bus_transport.h"
#include "sim/simulated_bus.h"

namespace tavrix::sim {
namespace {

// A host that has just taken the name may not yet listen, and a host on its
// way out may still hold it: a few tries sort either out. Long enough for a
// loaded machine, short enough that a broken set-up is reported soon.
constexpr int electionTries = 500;
constexpr uint32_t electionRetryMilliseconds = 10;

// What the host serves. Never destroyed: its threads may still be serving
// as the process ends.
struct Host {
    BusListener listener;
    DeviceLibrary bus{};
};

// One connection per process; its calls take turns, a request and its reply
// at a time. Never destroyed, for a thread still calling as the process ends.
struct Client {
    std::mutex mutex;
    BusStream stream = noBusStream;
    bool gone = false;
};

Client& client() {
    static Client* instance = new Client;
    return *instance;
}

struct Connection {
    const Host* host = nullptr;
    BusStream stream = noBusStream;
};

// Keeps track of the handles a connection's process holds, as an operating
// system does for a process's open devices.
void noteHandles(const BusRequest& request, const BusReply& reply, std::set<DeviceHandle>& held) {
    if (request.kind == BusRequestKind::OpenByIndex && reply.status == statusOk &&
        (request.given & busFirstOutGiven) != 0)
        held.insert(static_cast<DeviceHandle>(reply.first));
    // The bus lets go of a handle whatever its close reports.
    if (request.kind == BusRequestKind::CloseHandle) held.erase(request.handle);
}

void serve(void* argument) {
    Connection* connection = static_cast<Connection*>(argument);
    const DeviceLibrary& bus = connection->host->bus;
    const BusStream stream = connection->stream;
    delete connection;
    std::set<DeviceHandle> held;
    for (;;) {
        BusRequestHeader header{};
        BusRequest request;
        // A process that sends what none of ours would is cut off.
        if (!receiveBusBytes(stream, header.data(), header.size()) ||
            !decodeRequestHeader(header, request) ||
            !receiveBusBytes(stream, request.payload.data(), request.payload.size()))
            break;
        const BusReply reply = runBusRequest(bus, request);
        noteHandles(request, reply, held);
        const BusReplyHeader replyHeader = encodeReplyHeader(reply);
        if (!sendBusBytes(stream, replyHeader.data(), replyHeader.size()) ||
            !sendBusBytes(stream, reply.payload.data(), reply.payload.size()))
            break;
    }
    closeBusStream(stream);
    // A process that ended, however it ended, holds no device open: the
    // next process can open the unit it left.
    for (const DeviceHandle handle : held) bus.closeHandle(handle);
}

void acceptConnections(void* argument) {
    Host* host = static_cast<Host*>(argument);
    BusStream stream = noBusStream;
    while (acceptBusClient(host->listener, stream)) {
        auto* connection = new Connection{host, stream};
        if (!platform::startDetachedThread(serve, connection)) {
            delete connection;
            closeBusStream(stream);
        }
    }
}

// One call's round trip; false (and gone from then on) when the host does
// not answer it as it should.
bool forward(const BusRequest& request, BusReply& reply) {
    Client& c = client();
    std::lock_guard<std::mutex> lock(c.mutex);
    if (c.gone) return false;
    const BusRequestHeader header = encodeRequestHeader(request);
    BusReplyHeader replyHeader{};
    if (sendBusBytes(c.stream, header.data(), header.size()) &&
        sendBusBytes(c.stream, request.payload.data(), request.payload.size()) &&
        receiveBusBytes(c.stream, replyHeader.data(), replyHeader.size()) &&
        decodeReplyHeader(replyHeader, request, reply) &&
        receiveBusBytes(c.stream, reply.payload.data(), reply.payload.size()))
        return true;
    c.gone = true;
    closeBusStream(c.stream);
    c.stream = noBusStream;
    return false;
}

uint32_t givenIf(const void* pointer, uint32_t flag) { return pointer ? flag : 0; }

// A read or a write of count bytes, as both ask for it.
BusRequest transferRequest(BusRequestKind kind, DeviceHandle handle, const void* buffer,
                           uint32_t count, const uint32_t* done) {
    BusRequest request;
    request.kind = kind;
    request.handle = handle;
    request.first = count;
    request.given = givenIf(buffer, busBufferGiven) | givenIf(done, busFirstOutGiven);
    return request;
}

// A forwarded call's status: the host's, or gone when it did not answer.
DeviceStatus forwarded(const BusRequest& request, BusReply& reply) {
    return forward(request, reply) ? reply.status : sharedBusGoneStatus;
}

DeviceStatus TAVRIX_DEVICE_API forwardCountDevices(uint32_t* count) {
    BusRequest request;
    request.kind = BusRequestKind::CountDevices;
    request.given = givenIf(count, busFirstOutGiven);
    BusReply reply;
    const DeviceStatus status = forwarded(request, reply);
    if (count) *count = status == statusOk ? reply.first : 0;
    return status;
}

DeviceStatus TAVRIX_DEVICE_API forwardGetProductString(uint32_t index, char* buffer256,
                                                       uint32_t option) {
    BusRequest request;
    request.kind = BusRequestKind::GetProductString;
    request.first = index;
    request.second = option;
    request.given = givenIf(buffer256, busBufferGiven);
    BusReply reply;
    const DeviceStatus status = forwarded(request, reply);
    if (buffer256 && status == statusOk) {
        std::size_t length = 0;
        for (; length < reply.payload.size() && reply.payload[length] != 0; ++length)
            buffer256[length] = static_cast<char>(reply.payload[length]);
        buffer256[length < deviceStringSize ? length : deviceStringSize - 1] = '\0';
    }
    return status;
}

DeviceStatus TAVRIX_DEVICE_API forwardOpenByIndex(uint32_t index, DeviceHandle* handle) {
    BusRequest request;
    request.kind = BusRequestKind::OpenByIndex;
    request.first = index;
    request.given = givenIf(handle, busFirstOutGiven);
    BusReply reply;
    const DeviceStatus status = forwarded(request, reply);
    if (handle) *handle = status == statusOk ? static_cast<DeviceHandle>(reply.first) : noDevice;
    return status;
}

DeviceStatus TAVRIX_DEVICE_API forwardCloseHandle(DeviceHandle handle) {
    BusRequest request;
    request.kind = BusRequestKind::CloseHandle;
    request.handle = handle;
    BusReply reply;
    return forwarded(request, reply);
}

DeviceStatus TAVRIX_DEVICE_API forwardReadBytes(DeviceHandle handle, void* buffer, uint32_t count,
                                                uint32_t* done, void* /*completion*/) {
    if (done) *done = 0;
    if (count > sharedBusMostBytes) return sharedBusRefusedStatus;
    const BusRequest request = transferRequest(BusRequestKind::ReadBytes, handle, buffer, count, done);
    BusReply reply;
    const DeviceStatus status = forwarded(request, reply);
    if (status != statusOk) return status;
    if (buffer && !reply.payload.empty())
        std::copy(reply.payload.begin(), reply.payload.end(), static_cast<uint8_t*>(buffer));
    uint32_t read = std::min(reply.first, count);
    if (buffer) read = std::min(read, static_cast<uint32_t>(reply.payload.size()));
    if (done) *done = read;
    return status;
}

DeviceStatus TAVRIX_DEVICE_API forwardWriteBytes(DeviceHandle handle, const void* buffer,
                                                 uint32_t count, uint32_t* done,
                                                 void* /*completion*/) {
    if (done) *done = 0;
    if (count > sharedBusMostBytes) return sharedBusRefusedStatus;
    BusRequest request = transferRequest(BusRequestKind::WriteBytes, handle, buffer, count, done);
    if (buffer) {
        const auto* bytes = static_cast<const uint8_t*>(buffer);
        request.payload.assign(bytes, bytes + count);
    }
    BusReply reply;
    const DeviceStatus status = forwarded(request, reply);
    if (done && status == statusOk) *done = std::min(reply.first, count);
    return status;
}

DeviceStatus TAVRIX_DEVICE_API forwardFlushBuffers(DeviceHandle handle, uint32_t flushTransmit,
                                                   uint32_t flushReceive) {
    BusRequest request;
    request.kind = BusRequestKind::FlushBuffers;
    request.handle = handle;
    request.first = flushTransmit;
    request.second = flushReceive;
    BusReply reply;
    return forwarded(request, reply);
}

DeviceStatus TAVRIX_DEVICE_API forwardCheckReceiveQueue(DeviceHandle handle, uint32_t* queued,
                                                        uint32_t* queueStatus) {
    BusRequest request;
    request.kind = BusRequestKind::CheckReceiveQueue;
    request.handle = handle;
    request.given = givenIf(queued, busFirstOutGiven) | givenIf(queueStatus, busSecondOutGiven);
    BusReply reply;
    const DeviceStatus status = forwarded(request, reply);
    const bool ok = status == statusOk;
    if (queued) *queued = ok ? reply.first : 0;
    if (queueStatus) *queueStatus = ok ? reply.second : 0;
    return status;
}

bool forwardPortDetails(uint32_t index, bool testAccess, DeviceDetails& details) {
    BusRequest request;
    request.kind = BusRequestKind::PortDetails;
    request.first = index;
    request.second = testAccess ? 1 : 0;
    BusReply reply;
    if (forwarded(request, reply) != statusOk || reply.payload.empty()) return false;
    details.portPath.assign(reply.payload.begin(), reply.payload.end() - 1);
    details.portPath.resize(details.portPath.find('\0') == std::string::npos
                                ? details.portPath.size()
                                : details.portPath.find('\0'));
    details.access = static_cast<DeviceAccess>(reply.second);
    return !details.portPath.empty();
}

bool hostsTheBus = false;

DeviceLibrary forwardingLibrary() {
    return DeviceLibrary{forwardCountDevices, forwardGetProductString, forwardOpenByIndex,
                         forwardCloseHandle,  forwardReadBytes,        forwardWriteBytes,
                         forwardFlushBuffers, forwardCheckReceiveQueue};
}

}  // namespace

DeviceLibrary joinSharedBus(const std::string& name, DeviceLibrary (*setUp)()) {
    for (int attempt = 0; attempt < electionTries; ++attempt) {
        BusListener listener;
        BusStream stream = noBusStream;
        switch (joinBusName(name, listener, stream)) {
            case BusRole::Host: {
                hostsTheBus = true;
                auto* host = new Host{listener, setUp()};
                // Served from the first call on; nobody waits for these threads.
                if (!platform::startDetachedThread(acceptConnections, host))
                    std::fprintf(stderr, "tavrix-sim: cannot serve the shared bus \"%s\"\n",
                                 name.c_str());
                return host->bus;
            }
            case BusRole::Client:
                client().stream = stream;
                return forwardingLibrary();
            case BusRole::None:
                break;
        }
        platform::sleepMilliseconds(electionRetryMilliseconds);
    }
    std::fprintf(stderr, "tavrix-sim: cannot host or reach the shared bus \"%s\"\n", name.c_str());
    client().gone = true;
    return forwardingLibrary();
}

DeviceDetailsQuery sharedBusDeviceDetails() {
    if (hostsTheBus) return simulatedDeviceDetails();
    return forwardPortDetails;
}

}  // namespace tavrix::sim
