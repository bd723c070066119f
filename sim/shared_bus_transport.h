#pragma once
// The local stream a shared bus is served over, one implementation per
// operating system: an abstract Unix socket on Linux, a named pipe on
// Windows. Nothing made here is inherited by a child process, so a unit
// process never keeps a host's name alive after the host is gone.
#include <cstddef>
#include <cstdint>
#include <string>

namespace tavrix::sim {

// A connected stream, or the listening end: a socket or a HANDLE.
using BusStream = intptr_t;
constexpr BusStream noBusStream = -1;

// The host's end: where the next process connects.
struct BusListener {
    std::string endpoint;
    BusStream waiting = noBusStream;
};

enum class BusRole { Host, Client, None };
// Joins the bus called `name`: connects to its host (Client, `stream` set),
// or, when nobody hosts it, makes this process its host (Host, `listener`
// set); at most one process can host a name at a time. None when neither
// could be done just now.
BusRole joinBusName(const std::string& name, BusListener& listener, BusStream& stream);
// Waits for the next process; false when the listener is broken.
bool acceptBusClient(BusListener& listener, BusStream& client);

// Whole transfers: false when the other end is gone or the stream broke.
bool sendBusBytes(BusStream stream, const uint8_t* bytes, std::size_t count);
bool receiveBusBytes(BusStream stream, uint8_t* bytes, std::size_t count);
void closeBusStream(BusStream stream);

}  // namespace tavrix::sim
