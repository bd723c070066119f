// tavrix-gadget-device: the simulated device served to a real USB host
// through the kernel's FunctionFS, for the kernel-USB guest. The gadget's
// configfs folder is made by the caller; this program writes the
// function's descriptors, binds the gadget to its UDC, and re-enumerates
// it the way the real device does: unbound when the device leaves the bus,
// bound again with the other mode's serial string when it comes back.
//
//   tavrix-gadget-device serve --ffs DIR --gadget DIR --udc NAME --state FILE [options]
//     --mode application|bootloader   start mode (default: application when
//                                     the flash holds a valid signature)
//     --version MAJOR.MINOR           firmware in a fresh flash (default 1.0)
//     --erase-us N --write-us N       page erase and half-page write times
//     --late-page N                   the reply to selecting page N comes late
//     --unplug-page N                 selecting page N pulls the plug: the
//                                     gadget unbinds and the program ends
//     --halt-page N                   selecting page N halts the bulk IN
//                                     endpoint once; its reply waits until
//                                     the host clears the halt
//     --echo                          echo every bulk OUT transfer back (bench)
//     --ready FILE                    written with the serial at every bind
//   tavrix-gadget-device check --state FILE
//     exit 0 when the flash holds the built-in image, signed
//
// The flash and signature live in the state file, written when the program
// ends (SIGTERM or the unplug), so a later run finds them as a replugged
// device would.
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <linux/usb/functionfs.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "device/bootloader_commands.h"
#include "device/protocol.h"
#include "device/update_job.h"
#include "ffs_descriptors.h"
#include "image/hex_loader.h"
#include "sim/device_model.h"

namespace {

using tavrix::sim::Microseconds;
using Clock = std::chrono::steady_clock;

struct Options {
    std::string ffs, gadget, udc, state, ready;
    std::optional<tavrix::sim::Mode> mode;
    uint8_t versionMajor = 1, versionMinor = 0;
    uint32_t eraseMicroseconds = 20000, writeMicroseconds = 10000;
    int latePage = -1, unplugPage = -1, haltPage = -1;
    bool echo = false;
};

// Enough for any request and a whole number of packets at every speed.
constexpr std::size_t transferBufferSize = 4096;

std::mutex mutex;
std::condition_variable changed;
tavrix::sim::SimulatedDevice device;
tavrix::sim::Timing timing;
bool unplugRequested = false;
bool stopRequested = false;
bool lateUsed = false;
bool haltUsed = false;
bool haltDue = false;  // before the next reply goes out
Microseconds serviceTime = 0;  // the device's own busy time, summed
unsigned requestCount = 0;
const Clock::time_point start = Clock::now();

Microseconds now() {
    return static_cast<Microseconds>(
        std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - start).count());
}

Clock::time_point at(Microseconds time) { return start + std::chrono::microseconds(time); }

void fail(const std::string& what) {
    std::fprintf(stderr, "tavrix-gadget-device: %s: %s\n", what.c_str(), std::strerror(errno));
    std::exit(2);
}

bool writeFile(const std::string& path, const std::string& text) {
    int fd = ::open(path.c_str(), O_WRONLY | O_TRUNC | O_CREAT, 0644);
    if (fd < 0) return false;
    bool ok = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    return ::close(fd) == 0 && ok;
}

bool writeAll(int fd, const uint8_t* data, std::size_t size) {
    return ::write(fd, data, size) == static_cast<ssize_t>(size);
}

// --- The persistent flash ---

constexpr std::size_t stateSize = tavrix::flashSize + 2;

bool loadState(const std::string& path, tavrix::FlashImage& flash, uint16_t& signature) {
    std::ifstream in(path, std::ios::binary);
    std::vector<char> bytes(stateSize);
    if (!in.read(bytes.data(), static_cast<std::streamsize>(stateSize))) return false;
    std::copy_n(bytes.begin(), tavrix::flashSize, flash.begin());
    signature = static_cast<uint16_t>(static_cast<uint8_t>(bytes[tavrix::flashSize]) |
                                      static_cast<uint8_t>(bytes[tavrix::flashSize + 1]) << 8);
    return true;
}

void saveState(const std::string& path) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(device.flash.data()), tavrix::flashSize);
    const char signature[2] = {static_cast<char>(device.signature & 0xFF),
                               static_cast<char>(device.signature >> 8)};
    out.write(signature, 2);
    if (!out) std::fprintf(stderr, "tavrix-gadget-device: cannot save %s\n", path.c_str());
}

// --- The gadget in configfs ---

void note(const char* what, const std::string& detail) {
    std::fprintf(stderr, "%8.3f s %s %s\n", static_cast<double>(now()) / 1e6, what, detail.c_str());
}

void bindGadget(const Options& options, const std::string& serial) {
    note("bind as", serial);
    if (!writeFile(options.gadget + "/strings/0x409/serialnumber", serial))
        fail("setting the serial string");
    if (!writeFile(options.gadget + "/UDC", options.udc)) fail("binding to " + options.udc);
    if (!options.ready.empty()) writeFile(options.ready, serial + "\n");
}

void unbindGadget(const Options& options) {
    note("unbind", "");
    if (!writeFile(options.gadget + "/UDC", "\n")) fail("unbinding");
}

// --- The endpoints ---

struct Endpoints {
    int control = -1, out = -1, in = -1;
};

Endpoints openFunction(const std::string& ffs) {
    Endpoints endpoints;
    endpoints.control = ::open((ffs + "/ep0").c_str(), O_RDWR);
    if (endpoints.control < 0) fail("opening ep0");
    if (!writeAll(endpoints.control, tavrix::gadget::descriptors.data(),
                  tavrix::gadget::descriptors.size()))
        fail("writing the descriptors");
    if (!writeAll(endpoints.control, tavrix::gadget::strings.data(), tavrix::gadget::strings.size()))
        fail("writing the strings");
    endpoints.out = ::open((ffs + "/ep1").c_str(), O_RDWR);
    // Non-blocking, so that a write while the gadget is unbound fails at
    // once instead of waiting for the next binding, whose host would then
    // receive a reply from before the device's restart.
    endpoints.in = ::open((ffs + "/ep2").c_str(), O_RDWR | O_NONBLOCK);
    if (endpoints.out < 0 || endpoints.in < 0) fail("opening the bulk endpoints");
    return endpoints;
}

// Control requests to the function: it has none, so each one stalls.
void serveControl(int control) {
    for (;;) {
        usb_functionfs_event event{};
        ssize_t got = ::read(control, &event, sizeof event);
        if (got < 0 && errno == EINTR) continue;
        if (got < static_cast<ssize_t>(sizeof event)) return;
        if (event.type != FUNCTIONFS_SETUP) continue;
        // Reading or writing against the request's direction stalls it.
        if (event.u.setup.bRequestType & USB_DIR_IN) {
            [[maybe_unused]] ssize_t ignored = ::write(control, nullptr, 0);
        } else {
            [[maybe_unused]] ssize_t ignored = ::read(control, nullptr, 0);
        }
    }
}

bool selectsPage(const std::vector<uint8_t>& request, int page) {
    return page >= 0 && device.mode == tavrix::sim::Mode::Bootloader &&
           request.size() == tavrix::setPageRequestSize &&
           request[0] == static_cast<uint8_t>(tavrix::BootloaderCommand::SetPage) &&
           request[1] == page;
}

void takeRequest(const Options& options, std::vector<uint8_t> request) {
    std::lock_guard<std::mutex> guard(mutex);
    const Microseconds time = now();
    ++requestCount;
    // The first requests of a run, for the log of a failing scenario.
    if (requestCount <= 12) {
        char text[64];
        std::snprintf(text, sizeof text, "%zu bytes, %02X %02X", request.size(),
                      request.empty() ? 0 : request[0], request.size() > 1 ? request[1] : 0);
        note("request", text);
    }
    if (options.echo) {
        device.replies.push_back({time, std::move(request)});
    } else if (selectsPage(request, options.unplugPage)) {
        unplugRequested = true;
    } else {
        tavrix::sim::ReplyFaults faults;
        if (!lateUsed && selectsPage(request, options.latePage)) faults.late = lateUsed = true;
        if (!haltUsed && selectsPage(request, options.haltPage)) haltDue = haltUsed = true;
        const Microseconds busyUntil = device.replies.empty() ? time : device.replies.back().readyAt;
        tavrix::sim::receiveRequest(device, request, time, timing, faults);
        if (!device.replies.empty() && device.replies.back().readyAt > busyUntil)
            serviceTime += device.replies.back().readyAt - std::max(busyUntil, time);
    }
    changed.notify_all();
}

// Bulk OUT: every transfer the host writes is one request.
void serveRequests(const Options& options, int out) {
    std::vector<uint8_t> buffer(transferBufferSize);
    for (;;) {
        ssize_t got = ::read(out, buffer.data(), buffer.size());
        if (got < 0) {
            // Disabled (unbound, reset): the next read waits for the bind.
            if (errno != EINTR) std::this_thread::sleep_for(std::chrono::milliseconds(1));
            continue;
        }
        takeRequest(options, std::vector<uint8_t>(buffer.begin(), buffer.begin() + got));
    }
}

// Reading from an IN endpoint halts it: the host's transfer stalls, and
// nothing more goes out until the host clears the halt. The UDC refuses
// while a write is queued; none is between two replies.
void haltInEndpoint(int in) {
    for (int tries = 0; tries < 1000; ++tries) {
        uint8_t byte = 0;
        if (::read(in, &byte, 1) < 0 && errno == EBADMSG) {
            note("halted", "bulk IN");
            return;
        }
        if (errno != EAGAIN && errno != EINTR) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    note("halt failed", std::strerror(errno));
}

// Bulk IN: reply bytes go out as soon as the device has them ready.
void serveReplies(int in) {
    std::vector<uint8_t> buffer;
    for (;;) {
        unsigned epoch = 0;
        bool halt = false;
        {
            std::unique_lock<std::mutex> lock(mutex);
            for (;;) {
                const Microseconds time = now();
                const uint32_t ready = tavrix::sim::readableBytes(device, time);
                if (ready > 0) {
                    epoch = device.epoch;
                    halt = std::exchange(haltDue, false);
                    buffer.resize(ready);
                    tavrix::sim::takeBytes(device, buffer.data(), ready);
                    break;
                }
                const auto next = tavrix::sim::nextReplyTime(device, time);
                if (next) changed.wait_until(lock, at(*next));
                else changed.wait(lock);
            }
        }
        if (halt) haltInEndpoint(in);
        // Replies do not outlive the binding they were made in. A write that
        // fails (unbound meanwhile) loses them, as the device's restart would.
        bool written = false;
        for (;;) {
            {
                std::lock_guard<std::mutex> guard(mutex);
                if (device.epoch != epoch || !device.present) break;
            }
            written = writeAll(in, buffer.data(), buffer.size());
            if (written || errno != EAGAIN) break;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        if (!written) note("reply lost", std::strerror(errno));
        else if (requestCount <= 12) note("reply", std::to_string(buffer.size()) + " bytes");
    }
}

void watchSignals() {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGTERM);
    sigaddset(&set, SIGINT);
    int signal = 0;
    sigwait(&set, &signal);
    std::lock_guard<std::mutex> guard(mutex);
    stopRequested = true;
    changed.notify_all();
}

std::string serialOf(tavrix::sim::Mode mode) {
    return mode == tavrix::sim::Mode::Application ? device.config.applicationSerial
                                                  : device.config.bootloaderSerial;
}

// Leaves and rejoins the bus when the model says so, until told to stop.
void followTheBus(const Options& options) {
    bool bound = false;
    std::unique_lock<std::mutex> lock(mutex);
    for (;;) {
        const unsigned epoch = device.epoch;
        tavrix::sim::applyDueEvents(device, now());
        if (unplugRequested) tavrix::sim::unplug(device);
        if ((device.epoch != epoch || stopRequested) && bound) {
            lock.unlock();
            unbindGadget(options);
            lock.lock();
            bound = false;
        }
        if (unplugRequested || stopRequested) break;
        if (device.present && !bound) {
            const std::string serial = serialOf(device.mode);
            lock.unlock();
            bindGadget(options, serial);
            lock.lock();
            bound = true;
            continue;
        }
        std::optional<Microseconds> next = device.departAt;
        if (!next) next = device.returnAt;
        if (next) changed.wait_until(lock, at(*next));
        else changed.wait(lock);
    }
    saveState(options.state);
    std::fprintf(stderr, "tavrix-gadget-device: %s after %u requests; service time %llu us\n",
                 unplugRequested ? "unplugged" : "stopped", requestCount,
                 static_cast<unsigned long long>(serviceTime));
}

bool parseNumber(const char* text, long maximum, long& value) {
    char* end = nullptr;
    errno = 0;
    value = std::strtol(text, &end, 10);
    return errno == 0 && end != text && *end == '\0' && value >= 0 && value <= maximum;
}

bool parseOptions(int argc, char** argv, Options& options) {
    for (int i = 2; i < argc; ++i) {
        const std::string name = argv[i];
        if (name == "--echo") {
            options.echo = true;
            continue;
        }
        if (i + 1 >= argc) return false;
        const char* value = argv[++i];
        long number = 0;
        if (name == "--ffs") options.ffs = value;
        else if (name == "--gadget") options.gadget = value;
        else if (name == "--udc") options.udc = value;
        else if (name == "--state") options.state = value;
        else if (name == "--ready") options.ready = value;
        else if (name == "--mode" && std::string(value) == "application")
            options.mode = tavrix::sim::Mode::Application;
        else if (name == "--mode" && std::string(value) == "bootloader")
            options.mode = tavrix::sim::Mode::Bootloader;
        else if (name == "--version") {
            unsigned major = 0, minor = 0;
            if (std::sscanf(value, "%u.%u", &major, &minor) != 2 || major > 255 || minor > 255)
                return false;
            options.versionMajor = static_cast<uint8_t>(major);
            options.versionMinor = static_cast<uint8_t>(minor);
        } else if (name == "--erase-us" && parseNumber(value, 10000000, number))
            options.eraseMicroseconds = static_cast<uint32_t>(number);
        else if (name == "--write-us" && parseNumber(value, 10000000, number))
            options.writeMicroseconds = static_cast<uint32_t>(number);
        else if (name == "--late-page" && parseNumber(value, 255, number))
            options.latePage = static_cast<int>(number);
        else if (name == "--unplug-page" && parseNumber(value, 255, number))
            options.unplugPage = static_cast<int>(number);
        else if (name == "--halt-page" && parseNumber(value, 255, number))
            options.haltPage = static_cast<int>(number);
        else
            return false;
    }
    return !options.state.empty();
}

int serve(const Options& options) {
    tavrix::sim::DeviceConfig config;
    config.versionMajor = options.versionMajor;
    config.versionMinor = options.versionMinor;
    device = tavrix::sim::makeDevice(config);
    tavrix::FlashImage flash{};
    uint16_t signature = 0;
    if (loadState(options.state, flash, signature)) {
        device.flash = flash;
        device.signature = signature;
    }
    // Power-on: the bootloader starts the application only when it is
    // marked complete.
    device.mode = options.mode.value_or(device.signature == tavrix::validationSignature
                                            ? tavrix::sim::Mode::Application
                                            : tavrix::sim::Mode::Bootloader);
    // The real bus adds its own round trip.
    timing.roundTripMicroseconds = 0;
    timing.pageEraseMicroseconds = options.eraseMicroseconds;
    timing.blockWriteMicroseconds = options.writeMicroseconds;

    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGTERM);
    sigaddset(&set, SIGINT);
    pthread_sigmask(SIG_BLOCK, &set, nullptr);

    const Endpoints endpoints = openFunction(options.ffs);
    std::thread(serveControl, endpoints.control).detach();
    std::thread(serveRequests, std::cref(options), endpoints.out).detach();
    std::thread(serveReplies, endpoints.in).detach();
    std::thread(watchSignals).detach();
    followTheBus(options);
    // The endpoint threads may sit in reads that never return.
    std::fflush(nullptr);
    std::_Exit(0);
}

int check(const Options& options) {
    tavrix::FlashImage flash{};
    uint16_t signature = 0;
    if (!loadState(options.state, flash, signature)) {
        std::fprintf(stderr, "no device state in %s\n", options.state.c_str());
        return 2;
    }
    tavrix::UpdateJob image;
    image.flashImage.fill(0xFF);
    image.pageMap.fill(0);
    if (!tavrix::loadStoredImage(image)) return 2;
    for (unsigned page = tavrix::firstApplicationPage; page < tavrix::pageCount; ++page) {
        if (!image.pageMap[page]) continue;
        const auto offset = static_cast<std::ptrdiff_t>(page * tavrix::pageSize);
        if (!std::equal(flash.begin() + offset, flash.begin() + offset + tavrix::pageSize,
                        image.flashImage.begin() + offset)) {
            std::printf("flash page %u differs from the image\n", page);
            return 1;
        }
    }
    if (signature != tavrix::validationSignature) {
        std::printf("flash holds the image, unsigned (0x%04X)\n", signature);
        return 1;
    }
    std::printf("flash holds the image, signed\n");
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    Options options;
    const std::string command = argc > 1 ? argv[1] : "";
    if ((command != "serve" && command != "check") || !parseOptions(argc, argv, options)) {
        std::fprintf(stderr, "usage: see the comment at the top of gadget_device.cpp\n");
        return 64;
    }
    if (command == "check") return check(options);
    if (options.ffs.empty() || options.gadget.empty() || options.udc.empty()) return 64;
    return serve(options);
}
