// One process of a shared-bus test: loads the simulated library named on
// its command line, as a program the test does not link, and does one part:
//   LIBRARY host: makes the first call (and so hosts the bus), says "ready",
//     then looks at the bus every 100 ms, as a station does, until its
//     standard input ends;
//   LIBRARY switch: the same, after switching device 0 into its bootloader;
//   LIBRARY await-serial SERIAL: counts and reads device 0's serial until it
//     is SERIAL, then says "serial SERIAL";
//   LIBRARY join: makes a call, says "joined", and after a line on standard
//     input makes each of the eight calls once, saying their statuses;
//   LIBRARY hold: opens device 0, says "holding", and keeps it open until
//     its standard input ends;
//   LIBRARY open: opens device 0 (trying again while it is held), says
//     "opened" and closes it.
// Each wait has a safety bound of tens of seconds; it only ends a broken run.
#include <dlfcn.h>
#include <poll.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>

#include "device/device_library.h"
#include "device/protocol.h"

namespace {

using SteadyClock = std::chrono::steady_clock;
constexpr auto safetyBound = std::chrono::seconds(60);

DeviceLibrary library{};

bool load(const char* path) {
    void* handle = dlopen(path, RTLD_NOW | RTLD_LOCAL);
    if (!handle) return false;
    tavrix::AnyFunction entries[8] = {};
    for (int i = 0; i < 8; ++i) {
        void* symbol = dlsym(handle, tavrix::deviceLibrarySymbolNames[i]);
        if (!symbol) return false;
        entries[i] = reinterpret_cast<tavrix::AnyFunction>(symbol);
    }
    library = tavrix::deviceLibraryFromEntries(entries);
    return true;
}

void say(const std::string& line) {
    std::printf("%s\n", line.c_str());
    std::fflush(stdout);
}

// True when a line (or the end) arrived on standard input within `ms`.
bool inputWithin(int ms) {
    pollfd input{STDIN_FILENO, POLLIN, 0};
    return poll(&input, 1, ms) > 0;
}

int hostUntilInputEnds() {
    say("ready");
    const auto giveUp = SteadyClock::now() + std::chrono::minutes(5);
    while (SteadyClock::now() < giveUp) {
        uint32_t count = 0;
        library.countDevices(&count);
        if (inputWithin(100)) {
            char buffer[64];
            if (read(STDIN_FILENO, buffer, sizeof buffer) <= 0) return 0;
        }
    }
    return 0;
}

bool switchToBootloader() {
    DeviceHandle handle = tavrix::noDevice;
    if (library.openByIndex(0, &handle) != 0) return false;
    const auto request = tavrix::makeEnterBootloaderRequest();
    uint32_t done = 0;
    if (library.flushBuffers(handle, 1, 1) != 0 ||
        library.writeBytes(handle, request.data(), static_cast<uint32_t>(request.size()), &done,
                           nullptr) != 0)
        return false;
    uint32_t queued = 0;
    uint32_t queueStatus = 0;
    const auto giveUp = SteadyClock::now() + safetyBound;
    while (queued == 0 && SteadyClock::now() < giveUp)
        if (library.checkReceiveQueue(handle, &queued, &queueStatus) != 0) return false;
    uint8_t answer = 0xFF;
    if (queued == 0 || library.readBytes(handle, &answer, 1, &done, nullptr) != 0) return false;
    library.closeHandle(handle);
    return true;
}

int awaitSerial(const std::string& wanted) {
    const auto giveUp = SteadyClock::now() + safetyBound;
    std::string seen;
    while (SteadyClock::now() < giveUp) {
        uint32_t count = 0;
        char serial[tavrix::deviceStringSize] = {};
        if (library.countDevices(&count) == 0 && count == 1 &&
            library.getProductString(0, serial, tavrix::serialStringOption) == 0) {
            seen = serial;
            if (seen == wanted) {
                say("serial " + seen);
                return 0;
            }
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    say("last serial seen: " + seen);
    return 1;
}

int joinThenCallEach() {
    uint32_t count = 0;
    if (library.countDevices(&count) != 0) return 1;
    say("joined");
    if (!inputWithin(static_cast<int>(std::chrono::milliseconds(safetyBound).count()))) return 1;
    char text[tavrix::deviceStringSize] = {};
    DeviceHandle handle = tavrix::noDevice;
    uint8_t bytes[4] = {};
    uint32_t done = 0;
    uint32_t queued = 0;
    uint32_t queueStatus = 0;
    const DeviceStatus statuses[8] = {
        library.countDevices(&count),
        library.getProductString(0, text, tavrix::serialStringOption),
        library.openByIndex(0, &handle),
        library.closeHandle(1),
        library.readBytes(1, bytes, 1, &done, nullptr),
        library.writeBytes(1, bytes, 1, &done, nullptr),
        library.flushBuffers(1, 1, 1),
        library.checkReceiveQueue(1, &queued, &queueStatus),
    };
    std::string line = "statuses";
    for (const DeviceStatus status : statuses) {
        line += ' ';
        line += std::to_string(status);
    }
    say(line);
    return 0;
}

int holdOpen() {
    DeviceHandle handle = tavrix::noDevice;
    if (library.openByIndex(0, &handle) != 0) return 1;
    say("holding");
    char buffer[64];
    while (read(STDIN_FILENO, buffer, sizeof buffer) > 0) {
    }
    library.closeHandle(handle);
    return 0;
}

int openOnceFree() {
    const auto giveUp = SteadyClock::now() + safetyBound;
    while (SteadyClock::now() < giveUp) {
        DeviceHandle handle = tavrix::noDevice;
        if (library.openByIndex(0, &handle) == 0) {
            say("opened");
            library.closeHandle(handle);
            return 0;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return 1;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3 || !load(argv[1])) {
        std::fprintf(
            stderr, "usage: shared_bus_helper LIBRARY host|switch|await-serial S|join|hold|open\n");
        return 2;
    }
    const std::string part = argv[2];
    if (part == "host") {
        uint32_t count = 0;
        if (library.countDevices(&count) != 0) return 1;
        return hostUntilInputEnds();
    }
    if (part == "switch") return switchToBootloader() ? hostUntilInputEnds() : 1;
    if (part == "await-serial" && argc == 4) return awaitSerial(argv[3]);
    if (part == "join") return joinThenCallEach();
    if (part == "hold") return holdOpen();
    if (part == "open") return openOnceFree();
    return 2;
}
