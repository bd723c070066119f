// umockdev hands each uevent to every listener socket it finds in the test
// bed, and ends the whole test program when a delivery fails in a way it
// does not expect. libusb opens and closes such a listener with every
// context, and a count takes a fresh context while the emulator adds and
// removes devices, so on a loaded machine a delivery meets a listener that
// is just going or coming back:
// - its file is gone for a moment (ENOENT), while a new listener with the
//   same number takes the name over;
// - it closed after umockdev had connected to it (ECONNREFUSED);
// - it has not yet read what came before (EAGAIN).
// This program's connect and sendmsg, which umockdev's calls reach first,
// treat these as a delivery would to a real netlink socket: a listener that
// went hears nothing, one that is busy is waited for.
#include <dlfcn.h>
#include <sys/socket.h>
#include <sys/un.h>

#include <cerrno>
#include <chrono>
#include <cstddef>
#include <cstring>
#include <thread>

namespace {

using namespace std::chrono_literals;

// A new listener's name comes back at once; a busy one reads within this
// however loaded the machine is.
constexpr auto reappearanceWait = 100ms;
constexpr auto busyListenerWait = 30s;
constexpr auto retryPause = 1ms;

// A test bed's listener: a socket file named "event" and a number.
bool isUeventListener(const void* address, socklen_t length) {
    const auto* unixAddress = static_cast<const sockaddr_un*>(address);
    if (!unixAddress || length <= offsetof(sockaddr_un, sun_path) || unixAddress->sun_family != AF_UNIX)
        return false;
    const char* path = unixAddress->sun_path;
    const std::size_t pathLength = strnlen(path, length - offsetof(sockaddr_un, sun_path));
    if (pathLength == 0 || pathLength == sizeof(unixAddress->sun_path)) return false;  // abstract
    const char* name = std::strrchr(path, '/');
    name = name ? name + 1 : path;
    if (std::strncmp(name, "event", 5) != 0 || name[5] == '\0') return false;
    for (const char* digit = name + 5; *digit; ++digit)
        if (*digit < '0' || *digit > '9') return false;
    return true;
}

// umockdev sends over a socket it connected, without naming the listener
// again: the peer tells.
bool connectedToUeventListener(int socket) {
    sockaddr_un peer{};
    socklen_t length = sizeof peer;
    if (getpeername(socket, reinterpret_cast<sockaddr*>(&peer), &length) != 0) return false;
    return isUeventListener(&peer, length);
}

template <typename Function>
Function nextDefinition(const char* name) {
    return reinterpret_cast<Function>(dlsym(RTLD_NEXT, name));
}

int noNextDefinition() {
    errno = ENOSYS;
    return -1;
}

// Repeats call while it fails with the given error, for at most wait.
template <typename Call>
auto retryWhile(int error, std::chrono::milliseconds wait, Call call) {
    const auto deadline = std::chrono::steady_clock::now() + wait;
    auto result = call();
    while (result < 0 && errno == error && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(retryPause);
        result = call();
    }
    return result;
}

}  // namespace

extern "C" int connect(int socket, const sockaddr* address, socklen_t length) {
    using Connect = int (*)(int, const sockaddr*, socklen_t);
    static const auto next = nextDefinition<Connect>("connect");
    if (!next) return noNextDefinition();
    if (!isUeventListener(address, length)) return next(socket, address, length);
    const int result = retryWhile(ENOENT, reappearanceWait, [&] { return next(socket, address, length); });
    // Still no file: a listener that went. umockdev skips those.
    if (result < 0 && errno == ENOENT) errno = ECONNREFUSED;
    return result;
}

extern "C" ssize_t sendmsg(int socket, const msghdr* message, int flags) {
    using SendMessage = ssize_t (*)(int, const msghdr*, int);
    static const auto next = nextDefinition<SendMessage>("sendmsg");
    if (!next) return noNextDefinition();
    if (!message || !connectedToUeventListener(socket)) return next(socket, message, flags);
    const ssize_t result = retryWhile(EAGAIN, busyListenerWait, [&] { return next(socket, message, flags); });
    if (result < 0 && (errno == ECONNREFUSED || errno == ENOENT)) {
        // The listener closed: the event was for no one.
        ssize_t length = 0;
        for (std::size_t i = 0; i < message->msg_iovlen; ++i)
            length += static_cast<ssize_t>(message->msg_iov[i].iov_len);
        return length;
    }
    return result;
}
