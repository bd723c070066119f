// The shared bus's stream on Windows: a named pipe, which ends with its
// host, however the host ends. A process joins under a named mutex, so that
// looking for the host and becoming it is one step for all processes; the
// host makes its first instance with FILE_FLAG_FIRST_PIPE_INSTANCE as well,
// so two hosts can never both win, even where that flag alone is not
// enforced (Wine). Handles are made uninheritable, so a unit process
// started with inherited handles never holds the pipe.
#include <windows.h>

#include <cstdio>

#include "sim/shared_bus_transport.h"

namespace tavrix::sim {
namespace {

constexpr DWORD pipeBufferBytes = 8192;
// How long a process waits for a free instance while the host makes the next one.
constexpr DWORD busyPipeWaitMilliseconds = 2000;
// A joining process holds the election lock for two such waits at most; one
// that cannot get it in this time joins without it.
constexpr DWORD electionLockWaitMilliseconds = 30000;

// FNV-1a, so that any name makes a valid pipe name.
uint64_t nameHash(const std::string& name) {
    uint64_t hash = 0xcbf29ce484222325ull;
    for (const char c : name) hash = (hash ^ static_cast<uint8_t>(c)) * 0x100000001b3ull;
    return hash;
}

std::string pipeName(const std::string& name) {
    char text[96];
    std::snprintf(text, sizeof text, "\\\\.\\pipe\\tavrix-sim-bus-%016llx",
                  static_cast<unsigned long long>(nameHash(name)));
    return text;
}

HANDLE asHandle(BusStream stream) { return reinterpret_cast<HANDLE>(stream); }
BusStream asStream(HANDLE handle) { return reinterpret_cast<BusStream>(handle); }

HANDLE newInstance(const std::string& pipe, bool first) {
    DWORD openMode = PIPE_ACCESS_DUPLEX;
    if (first) openMode |= FILE_FLAG_FIRST_PIPE_INSTANCE;
    return CreateNamedPipeA(pipe.c_str(), openMode,
                            PIPE_TYPE_BYTE | PIPE_READMODE_BYTE | PIPE_WAIT |
                                PIPE_REJECT_REMOTE_CLIENTS,
                            PIPE_UNLIMITED_INSTANCES, pipeBufferBytes, pipeBufferBytes, 0, nullptr);
}

bool claimBusName(const std::string& pipe, BusListener& listener) {
    HANDLE instance = newInstance(pipe, true);
    if (instance == INVALID_HANDLE_VALUE) return false;
    listener.endpoint = pipe;
    listener.waiting = asStream(instance);
    return true;
}

enum class Reached { Connected, NoHost, Failed };

Reached connectToBus(const std::string& pipe, BusStream& stream) {
    for (int attempt = 0; attempt < 2; ++attempt) {
        HANDLE handle = CreateFileA(pipe.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                                    OPEN_EXISTING, 0, nullptr);
        if (handle != INVALID_HANDLE_VALUE) {
            stream = asStream(handle);
            return Reached::Connected;
        }
        const DWORD error = GetLastError();
        if (error == ERROR_FILE_NOT_FOUND) return Reached::NoHost;
        // Every instance is taken until the host has made the next one.
        if (error != ERROR_PIPE_BUSY || !WaitNamedPipeA(pipe.c_str(), busyPipeWaitMilliseconds))
            return Reached::Failed;
    }
    return Reached::Failed;
}

// Held only while one process looks for the host and, finding none, becomes it.
class ElectionLock {
public:
    explicit ElectionLock(const std::string& name) {
        char text[96];
        std::snprintf(text, sizeof text, "Local\\tavrix-sim-bus-%016llx",
                      static_cast<unsigned long long>(nameHash(name)));
        mutex_ = CreateMutexA(nullptr, FALSE, text);
        // A process that died holding it leaves it abandoned, and so ours.
        const DWORD waited =
            mutex_ ? WaitForSingleObject(mutex_, electionLockWaitMilliseconds) : WAIT_FAILED;
        held_ = waited == WAIT_OBJECT_0 || waited == WAIT_ABANDONED;
    }
    ~ElectionLock() {
        if (held_) ReleaseMutex(mutex_);
        if (mutex_) CloseHandle(mutex_);
    }
    ElectionLock(const ElectionLock&) = delete;
    ElectionLock& operator=(const ElectionLock&) = delete;

private:
    HANDLE mutex_ = nullptr;
    bool held_ = false;
};

}  // namespace

BusRole joinBusName(const std::string& name, BusListener& listener, BusStream& stream) {
    const ElectionLock lock(name);
    const std::string pipe = pipeName(name);
    switch (connectToBus(pipe, stream)) {
        case Reached::Connected:
            return BusRole::Client;
        case Reached::NoHost:
            return claimBusName(pipe, listener) ? BusRole::Host : BusRole::None;
        case Reached::Failed:
            break;
    }
    return BusRole::None;
}

bool acceptBusClient(BusListener& listener, BusStream& client) {
    while (listener.waiting != noBusStream) {
        HANDLE instance = asHandle(listener.waiting);
        const bool connected =
            ConnectNamedPipe(instance, nullptr) != 0 || GetLastError() == ERROR_PIPE_CONNECTED;
        const DWORD error = GetLastError();
        // The next process gets an instance of its own while this one is served.
        HANDLE next = newInstance(listener.endpoint, false);
        listener.waiting = next == INVALID_HANDLE_VALUE ? noBusStream : asStream(next);
        if (connected) {
            client = asStream(instance);
            return true;
        }
        CloseHandle(instance);
        // A process that left before it was served is no reason to stop.
        if (error != ERROR_NO_DATA) return false;
    }
    return false;
}

bool sendBusBytes(BusStream stream, const uint8_t* bytes, std::size_t count) {
    while (count > 0) {
        DWORD sent = 0;
        if (!WriteFile(asHandle(stream), bytes, static_cast<DWORD>(count), &sent, nullptr) ||
            sent == 0)
            return false;
        bytes += sent;
        count -= sent;
    }
    return true;
}

bool receiveBusBytes(BusStream stream, uint8_t* bytes, std::size_t count) {
    while (count > 0) {
        DWORD got = 0;
        if (!ReadFile(asHandle(stream), bytes, static_cast<DWORD>(count), &got, nullptr) ||
            got == 0)
            return false;
        bytes += got;
        count -= got;
    }
    return true;
}

void closeBusStream(BusStream stream) {
    if (stream != noBusStream) CloseHandle(asHandle(stream));
}

}  // namespace tavrix::sim
