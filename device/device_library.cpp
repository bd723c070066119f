#include "device/device_library.h"

#include "device/protocol.h"

namespace tavrix {

bool isComplete(const DeviceLibrary& library) {
    return library.countDevices && library.getProductString && library.openByIndex &&
           library.closeHandle && library.readBytes && library.writeBytes &&
           library.flushBuffers && library.checkReceiveQueue;
}

std::array<uint8_t, enterBootloaderRequestSize> makeEnterBootloaderRequest() {
    std::array<uint8_t, enterBootloaderRequestSize> request{};
    unsigned at = 0;
    for (uint8_t b : enterBootloaderHeader) request[at++] = b;
    for (unsigned i = 0; i < 16; ++i) request[at++] = static_cast<uint8_t>(enterBootloaderText[i]);
    return request;  // bytes 22..31 stay zero
}

}  // namespace tavrix
