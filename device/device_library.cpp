#include "device/device_library.h"

#include "device/protocol.h"

namespace tavrix {

bool isComplete(const DeviceLibrary& library) {
    return library.countDevices && library.getProductString && library.openByIndex &&
           library.closeHandle && library.readBytes && library.writeBytes &&
           library.flushBuffers && library.checkReceiveQueue;
}

DeviceLibrary deviceLibraryFromEntries(const AnyFunction (&entries)[8]) {
    DeviceLibrary library{};
    library.countDevices = reinterpret_cast<CountDevicesFunction>(entries[0]);
    library.getProductString = reinterpret_cast<GetProductStringFunction>(entries[1]);
    library.openByIndex = reinterpret_cast<OpenByIndexFunction>(entries[2]);
    library.closeHandle = reinterpret_cast<CloseHandleFunction>(entries[3]);
    library.readBytes = reinterpret_cast<ReadBytesFunction>(entries[4]);
    library.writeBytes = reinterpret_cast<WriteBytesFunction>(entries[5]);
    library.flushBuffers = reinterpret_cast<FlushBuffersFunction>(entries[6]);
    library.checkReceiveQueue = reinterpret_cast<CheckReceiveQueueFunction>(entries[7]);
    return library;
}

std::array<uint8_t, enterBootloaderRequestSize> makeEnterBootloaderRequest() {
    std::array<uint8_t, enterBootloaderRequestSize> request{};
    unsigned at = 0;
    for (uint8_t b : enterBootloaderHeader) request[at++] = b;
    for (unsigned i = 0; i < 16; ++i) request[at++] = static_cast<uint8_t>(enterBootloaderText[i]);
    return request;  // bytes 22..31 stay zero
}

}  // namespace tavrix
