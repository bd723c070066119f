// The 32-bit program calls hostlink.dll's operations as stdcall functions
// with the vendor's arguments. A DLL built otherwise (cdecl, or an operation
// with more or fewer arguments) leaves the caller's stack pointer off after
// each call, which corrupts the program at random or not at all. Here every
// call of a whole update goes through a measured call, so such a DLL fails
// every time, naming the operation.
// TAVRIX_HOSTLINK_UNDER_TEST names the DLL to check (default hostlink.dll,
// the simulated device beside this test).
#include <gtest/gtest.h>
#include <windows.h>

#include <cstdlib>
#include <mutex>
#include <string>
#include <type_traits>

#include "app/run/update_run.h"
#include "backends/hostlink/hostlink_library.h"
#include "device/services.h"
#include "platform/platform.h"
#include "stack_measured_call.h"
#include "tests/support/recorded_user.h"

namespace tavrix::testing {
namespace {

struct Measurements {
    unsigned calls = 0;
    unsigned wrongCalls = 0;
    int32_t lastWrongBytesTaken = 0;
    uint32_t argumentBytes = 0;
};

std::mutex measuring;
const void* boundEntries[8] = {};
Measurements measurements[8];

template <typename Value>
uint32_t word(Value value) {
    if constexpr (std::is_pointer_v<Value>) {
        return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(value));
    } else {
        return static_cast<uint32_t>(value);
    }
}

// Stands in for operation `index`: the same signature and convention as the
// program expects, forwarding through a measured call.
template <int index, typename... Arguments>
DeviceStatus TAVRIX_DEVICE_API measuredCall(Arguments... arguments) {
    const uint32_t words[] = {word(arguments)...};
    int32_t bytesTaken = 0;
    const DeviceStatus status =
        tavrixCallMeasuringStack(boundEntries[index], words, sizeof...(Arguments), &bytesTaken);
    std::lock_guard<std::mutex> lock(measuring);
    Measurements& m = measurements[index];
    ++m.calls;
    m.argumentBytes = sizeof words;
    if (bytesTaken != static_cast<int32_t>(sizeof words)) {
        ++m.wrongCalls;
        m.lastWrongBytesTaken = bytesTaken;
    }
    return status;
}

template <typename Function>
const void* address(Function function) {
    return reinterpret_cast<const void*>(function);
}

DeviceLibrary measuredLibrary(const DeviceLibrary& bound) {
    const void* entries[8] = {address(bound.countDevices), address(bound.getProductString),
                              address(bound.openByIndex),  address(bound.closeHandle),
                              address(bound.readBytes),    address(bound.writeBytes),
                              address(bound.flushBuffers), address(bound.checkReceiveQueue)};
    for (int i = 0; i < 8; ++i) {
        boundEntries[i] = entries[i];
        measurements[i] = {};
    }
    DeviceLibrary measured{};
    measured.countDevices = measuredCall<0, uint32_t*>;
    measured.getProductString = measuredCall<1, uint32_t, char*, uint32_t>;
    measured.openByIndex = measuredCall<2, uint32_t, DeviceHandle*>;
    measured.closeHandle = measuredCall<3, DeviceHandle>;
    measured.readBytes = measuredCall<4, DeviceHandle, void*, uint32_t, uint32_t*, void*>;
    measured.writeBytes = measuredCall<5, DeviceHandle, const void*, uint32_t, uint32_t*, void*>;
    measured.flushBuffers = measuredCall<6, DeviceHandle, uint32_t, uint32_t>;
    measured.checkReceiveQueue = measuredCall<7, DeviceHandle, uint32_t*, uint32_t*>;
    return measured;
}

std::wstring libraryUnderTest() {
    const char* name = std::getenv("TAVRIX_HOSTLINK_UNDER_TEST");
    std::wstring path;
    for (const char* c = name && *name ? name : "hostlink.dll"; *c; ++c) path += wchar_t(*c);
    return path;
}

TEST(HostlinkCallingConvention, EveryCallOfAWholeUpdateTakesItsArgumentsOffTheStack) {
    DeviceLibrary bound{};
    std::string error;
    ASSERT_TRUE(loadLibraryByOrdinal(libraryUnderTest(), bound, error)) << error;

    resetServices();
    RecordedUser user;
    recordInto(user);
    services().library = measuredLibrary(bound);
    services().clock = {platform::tickCount, platform::sleepMilliseconds};
    RunOutcome outcome = RunOutcome::None;
    ASSERT_TRUE(runUpdateHere(outcome));
    // A closed device and a flushed queue: the two operations an update
    // may not need, called once each so that every operation is measured.
    uint32_t count = 0;
    if (services().library.countDevices(&count) == statusOk && count > 0) {
        DeviceHandle handle = noDevice;
        if (services().library.openByIndex(0, &handle) == statusOk) {
            services().library.flushBuffers(handle, 1, 1);
            services().library.closeHandle(handle);
        }
    }

    for (int i = 0; i < 8; ++i) {
        const Measurements& m = measurements[i];
        EXPECT_GT(m.calls, 0u) << deviceLibrarySymbolNames[i] << " was never called";
        EXPECT_EQ(m.wrongCalls, 0u)
            << deviceLibrarySymbolNames[i] << " (ordinal " << deviceLibraryOrdinals[i]
            << ") took " << m.lastWrongBytesTaken << " of its " << m.argumentBytes
            << " argument bytes off the stack, in " << m.wrongCalls << " of " << m.calls
            << " calls: the DLL's functions are not stdcall, or not declared with the "
               "arguments the program passes";
    }
    EXPECT_EQ(outcome, RunOutcome::Updated);
}

}  // namespace
}  // namespace tavrix::testing
