// The shared bus's stream on Linux: an abstract Unix socket, which the
// kernel frees the moment its host ends, however it ends; no file is left
// behind for a later host to trip over. Its name carries the user's id, so
// two users' buses never meet.
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <cstring>

#include "sim/shared_bus_transport.h"

namespace tavrix::sim {
namespace {

// FNV-1a, so that any name fits the socket address and none can break it.
uint64_t nameHash(const std::string& name) {
    uint64_t hash = 0xcbf29ce484222325ull;
    for (const char c : name) hash = (hash ^ static_cast<uint8_t>(c)) * 0x100000001b3ull;
    return hash;
}

socklen_t abstractAddress(const std::string& name, sockaddr_un& address) {
    std::memset(&address, 0, sizeof address);
    address.sun_family = AF_UNIX;
    char text[96];
    const int length = std::snprintf(text, sizeof text, "tavrix-sim-bus-%u-%016llx",
                                     static_cast<unsigned>(getuid()),
                                     static_cast<unsigned long long>(nameHash(name)));
    // The leading zero byte puts it in the abstract namespace.
    std::memcpy(address.sun_path + 1, text, static_cast<std::size_t>(length));
    return static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + length);
}

int newSocket() { return socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0); }


// Binding an abstract name is the election: only one socket can hold it.
bool claimBusName(const std::string& name, BusListener& listener) {
    sockaddr_un address;
    const socklen_t size = abstractAddress(name, address);
    const int fd = newSocket();
    if (fd < 0) return false;
    if (bind(fd, reinterpret_cast<const sockaddr*>(&address), size) != 0 || listen(fd, 16) != 0) {
        close(fd);
        return false;
    }
    listener.endpoint = name;
    listener.waiting = fd;
    return true;
}

bool connectToBus(const std::string& name, BusStream& stream) {
    sockaddr_un address;
    const socklen_t size = abstractAddress(name, address);
    const int fd = newSocket();
    if (fd < 0) return false;
    int result = 0;
    do {
        result = connect(fd, reinterpret_cast<const sockaddr*>(&address), size);
    } while (result != 0 && errno == EINTR);
    if (result != 0) {
        close(fd);
        return false;
    }
    stream = fd;
    return true;
}

}  // namespace

BusRole joinBusName(const std::string& name, BusListener& listener, BusStream& stream) {
    if (claimBusName(name, listener)) return BusRole::Host;
    if (connectToBus(name, stream)) return BusRole::Client;
    return BusRole::None;
}

bool acceptBusClient(BusListener& listener, BusStream& client) {
    for (;;) {
        const int fd = accept4(static_cast<int>(listener.waiting), nullptr, nullptr, SOCK_CLOEXEC);
        if (fd >= 0) {
            client = fd;
            return true;
        }
        // A client that gave up before it was taken is no reason to stop.
        if (errno != EINTR && errno != ECONNABORTED) return false;
    }
}

bool sendBusBytes(BusStream stream, const uint8_t* bytes, std::size_t count) {
    while (count > 0) {
        // No SIGPIPE when the other end is gone: the call fails instead.
        const ssize_t sent = send(static_cast<int>(stream), bytes, count, MSG_NOSIGNAL);
        if (sent < 0 && errno == EINTR) continue;
        if (sent <= 0) return false;
        bytes += sent;
        count -= static_cast<std::size_t>(sent);
    }
    return true;
}

bool receiveBusBytes(BusStream stream, uint8_t* bytes, std::size_t count) {
    while (count > 0) {
        const ssize_t got = recv(static_cast<int>(stream), bytes, count, 0);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) return false;
        bytes += got;
        count -= static_cast<std::size_t>(got);
    }
    return true;
}

void closeBusStream(BusStream stream) {
    if (stream != noBusStream) close(static_cast<int>(stream));
}

}  // namespace tavrix::sim
