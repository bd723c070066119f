// The inhibitor from logind, over the system bus, under one deadline.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <string>

#include "app/run/shutdown_reason.h"
#include "app/session/shutdown_inhibitor.h"
#include "app/session/system_bus_loop.h"

namespace tavrix {
namespace {

struct InhibitAnswer {
    bool answered = false;
    int descriptor = -1;
    std::string error;
};

// The reply's descriptor belongs to the message, which sd-bus lets go of
// as this returns: ours is a duplicate.
int takeInhibitAnswer(sd_bus_message* reply, void* userdata, sd_bus_error*) {
    InhibitAnswer& answer = *static_cast<InhibitAnswer*>(userdata);
    answer.answered = true;
    if (const sd_bus_error* refusal = sd_bus_message_get_error(reply)) {
        // A connection lost before the reply comes is answered by sd-bus itself.
        if (sd_bus_is_open(sd_bus_message_get_bus(reply)) <= 0) {
            answer.error = "the system bus closed the connection";
            return 0;
        }
        answer.error = "logind: " + escapedDeviceText(refusal->name ? refusal->name : "an error");
        if (refusal->message && *refusal->message)
            answer.error += ": " + escapedDeviceText(refusal->message);
        return 0;
    }
    int descriptor = -1;
    if (sd_bus_message_read(reply, "h", &descriptor) <= 0 || descriptor < 0) {
        answer.error = "logind: the reply carried no descriptor";
        return 0;
    }
    answer.descriptor = fcntl(descriptor, F_DUPFD_CLOEXEC, 3);
    if (answer.descriptor < 0)
        answer.error = std::string("logind's descriptor cannot be kept: ") + std::strerror(errno);
    return 0;
}

}  // namespace

bool holdShutdownInhibitor(ShutdownInhibitor& inhibitor, std::string& error) {
    const BusDeadline deadline =
        std::chrono::steady_clock::now() + std::chrono::milliseconds(inhibitDeadlineMilliseconds);
    sd_bus* bus = nullptr;
    if (!startSystemBus(bus, error)) return false;
    std::string reason;
    for (const wchar_t* c = shutdownBlockReason; *c; ++c) reason += static_cast<char>(*c);
    InhibitAnswer answer;
    sd_bus_slot* call = nullptr;
    // Queued now, sent once the sign-in and Hello are through.
    const int queued = sd_bus_call_method_async(
        bus, &call, "org.freedesktop.login1", "/org/freedesktop/login1",
        "org.freedesktop.login1.Manager", "Inhibit", takeInhibitAnswer, &answer, "ssss",
        "shutdown:sleep", "Tavrix Update", reason.c_str(), "block");
    bool held = false;
    if (queued < 0) {
        error = std::string("the call to logind cannot be queued: ") + std::strerror(-queued);
    } else if (runSystemBus(bus, answer.answered, deadline, "logind", error)) {
        held = answer.descriptor >= 0;
        if (!held) error = answer.error;
    }
    sd_bus_slot_unref(call);
    // logind keeps the inhibitor while the descriptor is open, not the connection.
    closeSystemBus(bus);
    if (held) inhibitor.descriptor = answer.descriptor;
    return held;
}

void releaseShutdownInhibitor(ShutdownInhibitor& inhibitor) {
    if (inhibitor.descriptor >= 0) ::close(inhibitor.descriptor);
    inhibitor.descriptor = -1;
}

}  // namespace tavrix
