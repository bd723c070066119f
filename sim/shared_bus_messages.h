#pragma once
// The messages between a process and the host of a shared bus: each call is
// one request and one reply, a fixed header of little-endian 32-bit words
// followed by at most sharedBusMostBytes of payload. Both ends check every
// length they read before they trust it.
#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "device/device_library.h"

namespace tavrix::sim {

// The most bytes one read or write may carry; a device's requests and
// replies are far smaller, so anything larger is refused.
constexpr uint32_t sharedBusMostBytes = 4096;
// What a forwarded call returns when the host is gone or refused it: the
// device is gone, as far as the caller can tell.
constexpr DeviceStatus sharedBusGoneStatus = 4;
constexpr DeviceStatus sharedBusRefusedStatus = 1;

// The eight operations, in the order of deviceLibrarySymbolNames, then the
// details query that gives a device's port path (the bus's own, not one of
// the library's operations).
enum class BusRequestKind : uint32_t {
    CountDevices = 1,
    GetProductString,
    OpenByIndex,
    CloseHandle,
    ReadBytes,
    WriteBytes,
    FlushBuffers,
    CheckReceiveQueue,
    PortDetails,  // first: the index; second: test the access; reply second: DeviceAccess
};

// Which of the caller's pointers were given, so that the host makes the
// same call: a null pointer gets the bus's own answer to it.
constexpr uint32_t busFirstOutGiven = 1;   // count, handle, done or queued
constexpr uint32_t busSecondOutGiven = 2;  // queueStatus
constexpr uint32_t busBufferGiven = 4;     // the string, read or write buffer

struct BusRequest {
    BusRequestKind kind = BusRequestKind::CountDevices;
    DeviceHandle handle = noDevice;
    uint32_t first = 0;   // index, byte count or flushTransmit
    uint32_t second = 0;  // string option or flushReceive
    uint32_t given = 0;
    std::vector<uint8_t> payload;  // the bytes of a write
};

struct BusReply {
    DeviceStatus status = statusOk;
    uint32_t first = 0;   // count, handle, done or queued
    uint32_t second = 0;  // queueStatus
    std::vector<uint8_t> payload;  // a string (with its terminating zero) or the bytes read
};

constexpr std::size_t busRequestHeaderSize = 6 * 4;
constexpr std::size_t busReplyHeaderSize = 4 * 4;
using BusRequestHeader = std::array<uint8_t, busRequestHeaderSize>;
using BusReplyHeader = std::array<uint8_t, busReplyHeaderSize>;

// The header of a request; its payload follows as is.
BusRequestHeader encodeRequestHeader(const BusRequest& request);
// False when the header is not one a well-behaved process sends: an unknown
// operation, a byte count above sharedBusMostBytes, a payload that does not
// match it. On success request's payload is sized for the bytes that follow.
bool decodeRequestHeader(const BusRequestHeader& header, BusRequest& request);

BusReplyHeader encodeReplyHeader(const BusReply& reply);
// False when the reply cannot answer `request`: a payload longer than the
// request allows. On success reply's payload is sized for the bytes that follow.
bool decodeReplyHeader(const BusReplyHeader& header, const BusRequest& request, BusReply& reply);

// Carries out a request on the bus's own operations (PortDetails on this
// process's simulated bus, which a host always serves).
BusReply runBusRequest(const DeviceLibrary& bus, const BusRequest& request);

}  // namespace tavrix::sim
