#include "app/session/system_bus_loop.h"

#include <poll.h>
#include <time.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace tavrix {
namespace {

constexpr char defaultSystemBusAddress[] = "unix:path=/run/dbus/system_bus_socket";

std::string errorText(int negativeErrno) {
    return std::strerror(-negativeErrno);
}

uint64_t monotonicMicroseconds() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<uint64_t>(now.tv_sec) * 1000000u +
           static_cast<uint64_t>(now.tv_nsec) / 1000u;
}

// The shorter of what is left of our deadline and sd-bus's own next
// timeout (absolute CLOCK_MONOTONIC µs, UINT64_MAX for none), rounded up
// so that a wait never ends just short of either.
int pollMilliseconds(sd_bus* bus, BusDeadline deadline) {
    const auto left =
        std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    int64_t wait = std::max<int64_t>(left.count(), 0);
    uint64_t until = UINT64_MAX;
    if (sd_bus_get_timeout(bus, &until) >= 0 && until != UINT64_MAX) {
        const uint64_t now = monotonicMicroseconds();
        const uint64_t busLeft = until > now ? until - now : 0;
        wait = std::min<int64_t>(wait, static_cast<int64_t>((busLeft + 999) / 1000));
    }
    return static_cast<int>(wait);
}

}  // namespace

bool startSystemBus(sd_bus*& bus, std::string& error) {
    bus = nullptr;
    const char* configured = std::getenv("DBUS_SYSTEM_BUS_ADDRESS");
    const std::string address = configured && *configured ? configured : defaultSystemBusAddress;
    int result = sd_bus_new(&bus);
    if (result < 0) {
        error = "no system bus: " + errorText(result);
        bus = nullptr;
        return false;
    }
    if ((result = sd_bus_set_address(bus, address.c_str())) >= 0 &&
        (result = sd_bus_set_bus_client(bus, 1)) >= 0 &&
        (result = sd_bus_negotiate_fds(bus, 1)) >= 0)
        result = sd_bus_start(bus);
    if (result >= 0) return true;
    // A socket whose listen queue is full refuses a connect that would
    // wait: the bus is there, only too busy to take us now.
    if (result == -EAGAIN)
        error = "the system bus at " + escapedDeviceText(address) +
                " takes no more connections now (its listen queue is full)";
    else
        error = "no system bus at " + escapedDeviceText(address) + ": " + errorText(result);
    closeSystemBus(bus);
    return false;
}

bool runSystemBus(sd_bus* bus, const bool& finished, BusDeadline deadline,
                  const std::string& callee, std::string& error) {
    for (;;) {
        int result;
        do {
            result = sd_bus_process(bus, nullptr);
        } while (result > 0 && !finished);
        if (finished) return true;
        if (result < 0) {
            error = result == -ECONNRESET || result == -EPIPE
                        ? std::string("the system bus closed the connection")
                        : "the system bus connection failed: " + errorText(result);
            return false;
        }
        if (std::chrono::steady_clock::now() >= deadline) {
            error = sd_bus_is_ready(bus) > 0 ? callee + " did not answer in time"
                                             : "the system bus did not answer in time";
            return false;
        }
        const int descriptor = sd_bus_get_fd(bus);
        const int events = sd_bus_get_events(bus);
        if (descriptor < 0 || events < 0) {
            error = "the system bus connection failed: " +
                    errorText(descriptor < 0 ? descriptor : events);
            return false;
        }
        pollfd watched{descriptor, static_cast<short>(events), 0};
        if (poll(&watched, 1, pollMilliseconds(bus, deadline)) < 0 && errno != EINTR) {
            error = std::string("the system bus connection failed: ") + std::strerror(errno);
            return false;
        }
    }
}

void closeSystemBus(sd_bus*& bus) {
    if (bus) sd_bus_close_unref(bus);
    bus = nullptr;
}

}  // namespace tavrix
