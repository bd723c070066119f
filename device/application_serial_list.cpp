#include "device/application_serial_list.h"

#include <algorithm>
#include <cstring>

#include "device/locked_calls.h"

namespace tavrix {

ApplicationSerialList makeApplicationSerialList() {
    ApplicationSerialList list{};
    std::strncpy(list[0].data(), applicationSerial, applicationSerialSlotSize - 1);
    return list;
}

bool matchesApplicationSerial(const ApplicationSerialList& list, const char* serial) {
    const std::size_t length = std::strlen(serial);
    for (const auto& slot : list) {
        const auto slotLength = static_cast<std::size_t>(
            std::find(slot.begin(), slot.end(), 0) - slot.begin());
        if (slotLength == length && std::memcmp(slot.data(), serial, length) == 0) return true;
    }
    return false;
}

SerialMode serialMode(const char* serial) {
    if (std::strcmp(serial, bootloaderSerial) == 0) return SerialMode::Bootloader;
    if (matchesApplicationSerial(makeApplicationSerialList(), serial))
        return SerialMode::Application;
    return SerialMode::Unrecognised;
}

DeviceStatus readSerialString(uint32_t index, std::array<char, deviceStringSize>& buffer) {
    buffer.fill(0);
    const DeviceStatus status = lockedGetProductString(index, buffer.data(), serialStringOption);
    // A library that fills the whole buffer must not make us read past it.
    buffer.back() = 0;
    return status;
}

}  // namespace tavrix
