#include "bench/update_timing.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <vector>

#include "bench/realistic_device.h"
#include "bench/traced_library.h"
#include "device/protocol.h"
#include "device/services.h"
#include "sim/simulated_bus.h"

namespace tavrix::bench {
namespace {

bool isEnterBootloaderRequest(const std::vector<uint8_t>& request) {
    const auto expected = makeEnterBootloaderRequest();
    return std::equal(request.begin(), request.end(), expected.begin(), expected.end());
}

// From the request's arrival to its last reply byte, as the device model
// serves it; a reset is answered by nothing.
double serviceMicroseconds(const std::vector<uint8_t>& request, const sim::Timing& timing) {
    if (request.empty()) return 0;
    if (isEnterBootloaderRequest(request)) return timing.roundTripMicroseconds;
    switch (static_cast<BootloaderCommand>(request[0])) {
        case BootloaderCommand::ErasePage:
            return timing.roundTripMicroseconds + timing.pageEraseMicroseconds;
        case BootloaderCommand::WriteBlock:
            return timing.roundTripMicroseconds + timing.blockWriteMicroseconds;
        case BootloaderCommand::ResetDevice:
            return 0;
        case BootloaderCommand::GetInfo:
        case BootloaderCommand::SetPage:
        case BootloaderCommand::SetFlashKeys:
        case BootloaderCommand::WriteSignature:
            return timing.roundTripMicroseconds;
    }
    return 0;
}

const char* requestName(const std::vector<uint8_t>& request) {
    if (request.empty()) return "empty";
    if (isEnterBootloaderRequest(request)) return "enter bootloader + pause";
    switch (static_cast<BootloaderCommand>(request[0])) {
        case BootloaderCommand::GetInfo: return "GetInfo";
        case BootloaderCommand::SetPage: return "SetPage";
        case BootloaderCommand::ErasePage: return "ErasePage";
        case BootloaderCommand::WriteBlock: return "WriteBlock";
        case BootloaderCommand::ResetDevice: return "ResetDevice";
        case BootloaderCommand::SetFlashKeys: return "SetFlashKeys";
        case BootloaderCommand::WriteSignature: return "WriteSignature";
    }
    return "other";
}

using SteadyClock = std::chrono::steady_clock;

double millisecondsBetween(SteadyClock::time_point from, SteadyClock::time_point to) {
    return std::chrono::duration<double, std::milli>(to - from).count();
}

void attributeExcess(UpdateTiming& result, const std::vector<std::vector<uint8_t>>& requests,
                     const std::vector<TracedRequest>& trace, const sim::Timing& timing,
                     SteadyClock::time_point start, SteadyClock::time_point end) {
    // The device sees exactly the writes that the trace saw.
    if (trace.size() != requests.size() || trace.empty()) return;
    result.excess["start"] = {1, millisecondsBetween(start, trace.front().writtenAt)};
    for (std::size_t i = 0; i < trace.size(); ++i) {
        const SteadyClock::time_point next = i + 1 < trace.size() ? trace[i + 1].writtenAt : end;
        double budget = serviceMicroseconds(requests[i], timing) / 1000.0;
        if (isEnterBootloaderRequest(requests[i])) budget += modeSwitchPauseMilliseconds;
        auto& slot = result.excess[requestName(requests[i])];
        ++slot.count;
        slot.milliseconds += millisecondsBetween(trace[i].writtenAt, next) - budget;
        // Each request on its own line, to see where a busy machine held the run up.
        if (std::getenv("TAVRIX_BENCH_TRACE"))
            std::printf("%4zu %-24s at %9.3f ms, excess %8.3f ms\n", i, requestName(requests[i]),
                        millisecondsBetween(start, trace[i].writtenAt),
                        millisecondsBetween(trace[i].writtenAt, next) - budget);
    }
}

void installServices(UpdateTiming& result) {
    resetServices();
    Services& s = services();
    s.library = tracedLibrary(sim::simulatedLibrary());
    s.clock = sim::simulatedClock();
    s.writeDiagnostic = [](std::string_view) {};
    s.userInterface.showWarning = [&result](const char* text) {
        if (result.warnings++ == 0) result.firstWarning = text;
    };
    s.userInterface.askQuestion = [](const char*, const char*) { return Answer::Yes; };
    s.userInterface.paintStatusLine = [](int, const wchar_t*, int) {};
}

}  // namespace

UpdateTiming timeUpdate(const std::string& scenario, uint32_t queueCheckWaitMicroseconds) {
    UpdateTiming result;
    sim::BusConfig config;
    if (!sim::scenarioConfig(scenario, config)) return result;
    config.timeMode = sim::TimeMode::Real;
    config.timing = realisticTiming(queueCheckWaitMicroseconds);
    // A spinning wait makes millions of queue checks.
    config.recordCalls = false;
    sim::resetBus(config);
    installServices(result);

    using Clock = SteadyClock;
    // std::clock is the processor time of the whole process on POSIX.
    const std::clock_t cpuStart = std::clock();
    const Clock::time_point wallStart = Clock::now();
    runUpdateHere(result.outcome);
    const Clock::time_point wallEnd = Clock::now();
    const std::clock_t cpuEnd = std::clock();

    result.wallMilliseconds =
        std::chrono::duration<double, std::milli>(wallEnd - wallStart).count();
    result.cpuMilliseconds =
        1000.0 * static_cast<double>(cpuEnd - cpuStart) / static_cast<double>(CLOCKS_PER_SEC);
    double serviceMicros = 0;
    const auto requests = sim::requestsTo(0);
    for (const auto& request : requests) serviceMicros += serviceMicroseconds(request, config.timing);
    result.requests = static_cast<unsigned>(requests.size());
    result.lowerBoundMilliseconds = modeSwitchPauseMilliseconds + serviceMicros / 1000.0;
    attributeExcess(result, requests, takeTrace(), config.timing, wallStart, wallEnd);
    resetServices();
    return result;
}

}  // namespace tavrix::bench
