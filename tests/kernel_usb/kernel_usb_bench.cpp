// tavrix-kernel-usb-bench: request round trips on the real USB stack, with
// the gadget echoing every bulk OUT transfer back. The same number of
// 32-byte echoes go first through bare synchronous libusb, then through
// our libusb layer's eight operations (write, queue checks, read), in one
// run on one device, so that the two figures compare.
//   tavrix-kernel-usb-bench [ROUNDS]
// With "time", it runs COMMAND instead, its output into OUTPUT, and prints
// its wall time, the CPU time of it and all it waited for, and its exit
// status: "WALL_MS CPU_MS STATUS".
//   tavrix-kernel-usb-bench time OUTPUT COMMAND [ARGUMENTS...]
#include <fcntl.h>
#include <libusb.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string_view>
#include <vector>

#include "backends/libusb/libusb_library.h"
#include "backends/libusb/usb_ids.h"

namespace {

using Clock = std::chrono::steady_clock;
// The bare loop demands exactly this many bytes back; the layer loop waits until at least this
// many are queued and then reads this many.
constexpr int requestSize = 32;
// In the bare loop this bounds each of the two transfers on its own, so one round may take nearly
// twice as long. In the layer loop it is measured from the start of the round, write included, and
// tested after each queue check.
constexpr unsigned timeoutMilliseconds = 1000;

// User plus system time of the whole process, all threads together, so work done on a background
// thread counts too. A time of 1 s and 250000 us gives 1.25.
double cpuSeconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    const auto seconds = [](const timeval& t) {
        return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6;
    };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

// One sample per round begun, in order until print sorts them. Both totals span the loop alone, so
// opening and closing the device is left out.
struct Figures {
    std::vector<double> microseconds;
    double wallSeconds = 0;
    double cpuSeconds = 0;
};

// Sorts the caller's samples in place, which is why the figures are not const; the medians taken
// in main afterwards need that order.
void print(const char* name, Figures& f) {
    if (f.microseconds.empty()) {
        std::printf("%-6s no round trips\n", name);
        return;
    }
    std::sort(f.microseconds.begin(), f.microseconds.end());
    double sum = 0;
    for (double us : f.microseconds) sum += us;
    // The index is cut down, not rounded: of 2000 samples, q = 0.5 gives 999.5 and so sample 999,
    // and q = 0.99 gives 1979.01 and so sample 1979.
    const auto at = [&](double q) {
        return f.microseconds[static_cast<std::size_t>(q * static_cast<double>(f.microseconds.size() - 1))];
    };
    // CPU time is summed over threads, so its share of the wall time can pass 100 % when several
    // run at once.
    std::printf("%-6s %zu round trips: mean %.0f us, median %.0f us, p99 %.0f us; CPU %.1f %% of wall\n",
                name, f.microseconds.size(), sum / static_cast<double>(f.microseconds.size()),
                at(0.5), at(0.99), 100.0 * f.cpuSeconds / f.wallSeconds);
}

bool bare(unsigned rounds, Figures& f) {
    libusb_context* context = nullptr;
    if (libusb_init(&context) != 0) return false;
    libusb_device_handle* handle =
        libusb_open_device_with_vid_pid(context, tavrix::usb::vendorId, tavrix::usb::productId);
    if (!handle || libusb_claim_interface(handle, tavrix::usb::vendorInterface) != 0) {
        std::fprintf(stderr, "bare libusb: cannot open the device\n");
        return false;
    }
    // The top bit of an endpoint address is its direction: 0x81 would go to in, 0x02 to out.
    // Should there be several of one direction, the last one listed stays.
    uint8_t in = 0, out = 0;
    libusb_config_descriptor* config = nullptr;
    libusb_get_active_config_descriptor(libusb_get_device(handle), &config);
    const libusb_interface_descriptor& setting = config->interface[0].altsetting[0];
    for (int e = 0; e < setting.bNumEndpoints; ++e) {
        const uint8_t address = setting.endpoint[e].bEndpointAddress;
        (address & LIBUSB_ENDPOINT_IN ? in : out) = address;
    }
    // libusb allocated the descriptor and the caller must free it; the two addresses have been
    // copied out by now.
    libusb_free_config_descriptor(config);
    // The reply buffer has room to spare, so a transfer that brings more than the echo shows up as
    // a wrong length in done.
    std::vector<uint8_t> request(requestSize, 0x5A), reply(4096);
    bool ok = true;
    const double cpuStart = cpuSeconds();
    const auto start = Clock::now();
    for (unsigned i = 0; i < rounds && ok; ++i) {
        const auto begin = Clock::now();
        int done = 0;
        // A failed write skips the read. The read overwrites done, so the last comparison is about
        // the bytes received, not those sent.
        ok = libusb_bulk_transfer(handle, out, request.data(), requestSize, &done, timeoutMilliseconds) == 0 &&
             libusb_bulk_transfer(handle, in, reply.data(), static_cast<int>(reply.size()), &done,
                                  timeoutMilliseconds) == 0 &&
             done == requestSize;
        // A failed round is recorded too, and its timeout then weighs on the mean and the p99. It
        // is the last sample, as ok ends the loop.
        f.microseconds.push_back(std::chrono::duration<double, std::micro>(Clock::now() - begin).count());
    }
    f.wallSeconds = std::chrono::duration<double>(Clock::now() - start).count();
    f.cpuSeconds = cpuSeconds() - cpuStart;
    // The interface goes back before the handle closes, and the handle before its context ends, as
    // libusb requires. The device must be free by the end of this function, because layer opens it
    // next.
    libusb_release_interface(handle, tavrix::usb::vendorInterface);
    libusb_close(handle);
    libusb_exit(context);
    return ok;
}

bool layer(unsigned rounds, Figures& f) {
    const DeviceLibrary library = tavrix::libusbDeviceLibrary();
    uint32_t count = 0;
    DeviceHandle handle = tavrix::noDevice;
    if (library.countDevices(&count) != tavrix::statusOk || count == 0 ||
        library.openByIndex(0, &handle) != tavrix::statusOk) {
        std::fprintf(stderr, "our layer: cannot open the device\n");
        return false;
    }
    std::vector<uint8_t> request(requestSize, 0xA5), reply(requestSize);
    bool ok = true;
    const double cpuStart = cpuSeconds();
    const auto start = Clock::now();
    for (unsigned i = 0; i < rounds && ok; ++i) {
        const auto begin = Clock::now();
        uint32_t done = 0, queued = 0, queueStatus = 0;
        ok = library.writeBytes(handle, request.data(), requestSize, &done, nullptr) == tavrix::statusOk;
        // The updater's own way to wait for a reply: queue checks in a loop.
        while (ok && queued < requestSize) {
            // The time limit is tested after the check itself, so a round whose bytes turn up too
            // late still fails. Either failure ends this loop, skips the read and stops the
            // rounds.
            ok = library.checkReceiveQueue(handle, &queued, &queueStatus) == tavrix::statusOk &&
                 Clock::now() - begin < std::chrono::milliseconds(timeoutMilliseconds);
        }
        ok = ok && library.readBytes(handle, reply.data(), requestSize, &done, nullptr) == tavrix::statusOk;
        f.microseconds.push_back(std::chrono::duration<double, std::micro>(Clock::now() - begin).count());
    }
    f.wallSeconds = std::chrono::duration<double>(Clock::now() - start).count();
    f.cpuSeconds = cpuSeconds() - cpuStart;
    library.closeHandle(handle);
    tavrix::libusbShutdown();
    return ok;
}

// Returns 0 whenever the command could be waited for, even if it failed: its own status is in the
// printed line. 2 means that fork or waitpid failed.
int timeCommand(const char* output, char** command) {
    const auto start = Clock::now();
    const pid_t child = fork();
    if (child < 0) {
        std::perror("fork");
        return 2;
    }
    if (child == 0) {
        // The command's stdout and stderr share one open file and thus one offset, so they do not
        // overwrite each other, and our stdout carries the figures alone.
        const int in = ::open("/dev/null", O_RDONLY);
        const int out = ::open(output, O_WRONLY | O_CREAT | O_TRUNC, 0644);
        // As in a shell, 126 and 127 mark a command that never ran: 126 if its files could not be
        // set up, 127 if execv failed. _exit leaves the stdio buffers copied from the parent
        // unflushed.
        if (in < 0 || out < 0 || dup2(in, 0) < 0 || dup2(out, 1) < 0 || dup2(out, 2) < 0) _exit(126);
        // execv does not search PATH, so COMMAND has to be a path. The array ends with the null
        // pointer that closes argv.
        execv(command[0], command);
        _exit(127);
    }
    int status = 0;
    // A signal handled by this process may interrupt the wait; the child is still running then, so
    // wait again.
    while (waitpid(child, &status, 0) < 0) {
        if (errno != EINTR) {
            std::perror("waitpid");
            return 2;
        }
    }
    const double wallMilliseconds = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    rusage usage{};
    // The kernel adds a child's time here only once it has been waited for, so this must follow
    // waitpid. Descendants count if their own parents waited for them.
    getrusage(RUSAGE_CHILDREN, &usage);
    const auto milliseconds = [](const timeval& t) {
        return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_usec) / 1e3;
    };
    // An exit status is printed as it is; death by a signal becomes 128 plus its number, so signal
    // 9 gives 137.
    std::printf("%.0f %.0f %d\n", wallMilliseconds, milliseconds(usage.ru_utime) + milliseconds(usage.ru_stime),
                WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status));
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    // The command form needs at least "time", OUTPUT and COMMAND, so argv + 3 starts at COMMAND
    // and its arguments follow.
    if (argc > 3 && std::string_view(argv[1]) == "time") return timeCommand(argv[2], argv + 3);
    const unsigned rounds = argc > 1 ? static_cast<unsigned>(std::atoi(argv[1])) : 2000;
    Figures bareFigures, layerFigures;
    // The two runs come one after the other, never together, since both use the same device. The
    // second is tried even if the first failed, and the exit status is 0 only if both worked.
    const bool bareOk = bare(rounds, bareFigures);
    const bool layerOk = layer(rounds, layerFigures);
    print("bare", bareFigures);
    print("layer", layerFigures);
    if (bareOk && layerOk) {
        std::sort(bareFigures.microseconds.begin(), bareFigures.microseconds.end());
        // The middle is taken at size / 2, sample 1000 of 2000, while print's median is sample
        // 999. The difference may therefore deviate slightly from that of the two printed medians.
        std::printf("layer minus bare, medians: %.0f us\n",
                    layerFigures.microseconds[layerFigures.microseconds.size() / 2] -
                        bareFigures.microseconds[bareFigures.microseconds.size() / 2]);
    }
    return bareOk && layerOk ? 0 : 1;
}
