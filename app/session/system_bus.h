#pragma once
// Just enough of a D-Bus client to call one method on the system bus and
// take a file descriptor from its reply, every step under one deadline: a
// bus that accepts and never answers costs the deadline, never more.
// Little of D-Bus is needed here (strings in, one descriptor out), and no
// library client bounds its connect and authentication in time.
#include <chrono>
#include <string>
#include <vector>

namespace tavrix {

using BusDeadline = std::chrono::steady_clock::time_point;

struct SystemBus {
    int socket = -1;
    unsigned lastSerial = 0;
    std::string received;      // bytes read but not yet used
    std::vector<int> passedFds;  // descriptors read but not yet used
};

struct BusMethodCall {
    std::string destination;
    std::string path;
    std::string interface;
    std::string member;
    std::vector<std::string> stringArguments;
};

// Connects to DBUS_SYSTEM_BUS_ADDRESS (else the standard socket), signs in
// with the process's user and says Hello. False with the reason otherwise.
bool connectSystemBus(SystemBus& bus, BusDeadline deadline, std::string& error);

// Calls a method whose reply carries a descriptor first ('h'); the caller
// owns the descriptor returned. False with the reason (an error reply's
// own text) otherwise.
bool callForDescriptor(SystemBus& bus, const BusMethodCall& call, BusDeadline deadline,
                       int& descriptor, std::string& error);

void closeSystemBus(SystemBus& bus);

}  // namespace tavrix
