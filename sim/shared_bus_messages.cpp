#include "sim/shared_bus_messages.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "sim/simulated_bus.h"

namespace tavrix::sim {
namespace {

void putWord(uint8_t* at, uint32_t value) {
    for (int i = 0; i < 4; ++i) at[i] = static_cast<uint8_t>(value >> (8 * i));
}

uint32_t wordAt(const uint8_t* at) {
    uint32_t value = 0;
    for (int i = 0; i < 4; ++i) value |= static_cast<uint32_t>(at[i]) << (8 * i);
    return value;
}

bool given(const BusRequest& request, uint32_t flag) { return (request.given & flag) != 0; }

// The most payload a reply to `request` may carry.
uint32_t replyRoom(const BusRequest& request) {
    switch (request.kind) {
        case BusRequestKind::GetProductString:
        case BusRequestKind::PortDetails:
            return deviceStringSize;
        case BusRequestKind::ReadBytes:
            return request.first;
        default:
            return 0;
    }
}

}  // namespace

BusRequestHeader encodeRequestHeader(const BusRequest& request) {
    BusRequestHeader header{};
    putWord(&header[0], static_cast<uint32_t>(request.kind));
    putWord(&header[4], static_cast<uint32_t>(request.handle));
    putWord(&header[8], request.first);
    putWord(&header[12], request.second);
    putWord(&header[16], request.given);
    putWord(&header[20], static_cast<uint32_t>(request.payload.size()));
    return header;
}

bool decodeRequestHeader(const BusRequestHeader& header, BusRequest& request) {
    const uint32_t kind = wordAt(&header[0]);
    if (kind < static_cast<uint32_t>(BusRequestKind::CountDevices) ||
        kind > static_cast<uint32_t>(BusRequestKind::PortDetails))
        return false;
    request.kind = static_cast<BusRequestKind>(kind);
    request.handle = static_cast<DeviceHandle>(wordAt(&header[4]));
    request.first = wordAt(&header[8]);
    request.second = wordAt(&header[12]);
    request.given = wordAt(&header[16]);
    const uint32_t length = wordAt(&header[20]);
    const bool transfer =
        request.kind == BusRequestKind::ReadBytes || request.kind == BusRequestKind::WriteBytes;
    if (transfer && request.first > sharedBusMostBytes) return false;
    // Only a write carries bytes, exactly as many as it writes.
    const uint32_t expected =
        request.kind == BusRequestKind::WriteBytes && given(request, busBufferGiven) ? request.first
                                                                                     : 0;
    if (length != expected) return false;
    request.payload.assign(length, 0);
    return true;
}

BusReplyHeader encodeReplyHeader(const BusReply& reply) {
    BusReplyHeader header{};
    putWord(&header[0], reply.status);
    putWord(&header[4], reply.first);
    putWord(&header[8], reply.second);
    putWord(&header[12], static_cast<uint32_t>(reply.payload.size()));
    return header;
}

bool decodeReplyHeader(const BusReplyHeader& header, const BusRequest& request, BusReply& reply) {
    reply.status = wordAt(&header[0]);
    reply.first = wordAt(&header[4]);
    reply.second = wordAt(&header[8]);
    const uint32_t length = wordAt(&header[12]);
    if (length > replyRoom(request) || length > sharedBusMostBytes) return false;
    reply.payload.assign(length, 0);
    return true;
}

BusReply runBusRequest(const DeviceLibrary& bus, const BusRequest& request) {
    BusReply reply;
    uint32_t* first = given(request, busFirstOutGiven) ? &reply.first : nullptr;
    uint32_t* second = given(request, busSecondOutGiven) ? &reply.second : nullptr;
    const bool buffer = given(request, busBufferGiven);
    switch (request.kind) {
        case BusRequestKind::CountDevices:
            reply.status = bus.countDevices(first);
            break;
        case BusRequestKind::GetProductString: {
            char text[deviceStringSize] = {};
            reply.status = bus.getProductString(request.first, buffer ? text : nullptr,
                                                request.second);
            if (reply.status == statusOk && buffer) {
                const std::size_t length = strnlen(text, deviceStringSize - 1);
                reply.payload.assign(text, text + length);
                reply.payload.push_back(0);
            }
            break;
        }
        case BusRequestKind::OpenByIndex: {
            DeviceHandle handle = noDevice;
            reply.status = bus.openByIndex(request.first, first ? &handle : nullptr);
            reply.first = static_cast<uint32_t>(handle);
            break;
        }
        case BusRequestKind::CloseHandle:
            reply.status = bus.closeHandle(request.handle);
            break;
        case BusRequestKind::ReadBytes: {
            std::vector<uint8_t> bytes(request.first);
            reply.status = bus.readBytes(request.handle, buffer ? bytes.data() : nullptr,
                                         request.first, first, nullptr);
            if (reply.status == statusOk && buffer) reply.payload = std::move(bytes);
            break;
        }
        case BusRequestKind::WriteBytes:
            reply.status = bus.writeBytes(request.handle, buffer ? request.payload.data() : nullptr,
                                          request.first, first, nullptr);
            break;
        case BusRequestKind::FlushBuffers:
            reply.status = bus.flushBuffers(request.handle, request.first, request.second);
            break;
        case BusRequestKind::CheckReceiveQueue:
            reply.status = bus.checkReceiveQueue(request.handle, first, second);
            break;
        case BusRequestKind::PortDetails: {
            DeviceDetails details;
            const bool known = simulatedDeviceDetails()(request.first, request.second != 0, details) &&
                               details.portPath.size() < deviceStringSize;
            reply.status = known ? statusOk : sharedBusRefusedStatus;
            if (known) {
                reply.payload.assign(details.portPath.begin(), details.portPath.end());
                reply.payload.push_back(0);
                reply.second = static_cast<uint32_t>(details.access);
            }
            break;
        }
    }
    return reply;
}

}  // namespace tavrix::sim
