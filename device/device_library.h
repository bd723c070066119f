#pragma once
// The eight operations of the device library: the whole seam between the
// updater's logic and a device. Every backend (the vendor library bound by
// ordinal, the libusb layer, the simulated device, a shared library loaded
// by name) fills one DeviceLibrary table; nothing above it knows which.
#include <stdint.h>

#if defined(_WIN32)
#define TAVRIX_DEVICE_API __stdcall
#else
#define TAVRIX_DEVICE_API
#endif

extern "C" {

// Every operation returns 0 for success and any other value for failure.
typedef uint32_t DeviceStatus;
// -1 (all bits set) is the handle of no device.
typedef int32_t DeviceHandle;

typedef DeviceStatus(TAVRIX_DEVICE_API* CountDevicesFunction)(uint32_t* count);
// option 0: serial string, option 2: product string; a zero-terminated
// 8-bit text written into a 256-byte buffer.
typedef DeviceStatus(TAVRIX_DEVICE_API* GetProductStringFunction)(uint32_t index, char* buffer256,
                                                                  uint32_t option);
typedef DeviceStatus(TAVRIX_DEVICE_API* OpenByIndexFunction)(uint32_t index, DeviceHandle* handle);
typedef DeviceStatus(TAVRIX_DEVICE_API* CloseHandleFunction)(DeviceHandle handle);
typedef DeviceStatus(TAVRIX_DEVICE_API* ReadBytesFunction)(DeviceHandle handle, void* buffer,
                                                           uint32_t count, uint32_t* done,
                                                           void* completion);
typedef DeviceStatus(TAVRIX_DEVICE_API* WriteBytesFunction)(DeviceHandle handle, const void* buffer,
                                                            uint32_t count, uint32_t* done,
                                                            void* completion);
typedef DeviceStatus(TAVRIX_DEVICE_API* FlushBuffersFunction)(DeviceHandle handle,
                                                              uint32_t flushTransmit,
                                                              uint32_t flushReceive);
typedef DeviceStatus(TAVRIX_DEVICE_API* CheckReceiveQueueFunction)(DeviceHandle handle,
                                                                   uint32_t* queued,
                                                                   uint32_t* queueStatus);

struct DeviceLibrary {
    CountDevicesFunction countDevices;
    GetProductStringFunction getProductString;
    OpenByIndexFunction openByIndex;
    CloseHandleFunction closeHandle;
    ReadBytesFunction readBytes;
    WriteBytesFunction writeBytes;
    FlushBuffersFunction flushBuffers;
    CheckReceiveQueueFunction checkReceiveQueue;
};

}  // extern "C"

namespace tavrix {

constexpr DeviceStatus statusOk = 0;
constexpr DeviceHandle noDevice = -1;
constexpr unsigned deviceStringSize = 256;
constexpr uint32_t serialStringOption = 0;
constexpr uint32_t productStringOption = 2;
// More devices than any bus can hold: a library that counts beyond this
// reports nonsense, and walking that many indexes would keep a run busy
// for minutes, so such a count is a failed count.
constexpr uint32_t mostDevicesOnBus = 1024;
// How long a backend's queue check may sleep inside the call while it has
// nothing new to report. It returns as soon as bytes arrive, so this only
// bounds how late a caller's 100 ms reply wait notices that it has run
// out; far below that, and long enough that an idle poll costs no CPU.
constexpr uint32_t quietQueueCheckMicroseconds = 2000;

// The names under which a shared library exports the eight operations.
constexpr const char* deviceLibrarySymbolNames[8] = {
    "countDevices", "getProductString", "openByIndex",   "closeHandle",
    "readBytes",    "writeBytes",       "flushBuffers", "checkReceiveQueue"};
// The ordinals under which the vendor's hostlink.dll exports them, same order.
constexpr unsigned deviceLibraryOrdinals[8] = {1, 2, 3, 4, 6, 7, 9, 12};

// True when every entry of the table is filled in.
bool isComplete(const DeviceLibrary& library);

// Any function pointer passes through this type unchanged.
using AnyFunction = void (*)();
// The table from the eight entry points a loader found, in the order of
// deviceLibrarySymbolNames.
DeviceLibrary deviceLibraryFromEntries(const AnyFunction (&entries)[8]);

}  // namespace tavrix
