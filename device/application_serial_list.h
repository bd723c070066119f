#pragma once
// The serial strings under which the device runs its application firmware:
// 20 slots of 10 bytes, slot 0 "2012", the rest empty. An empty serial
// therefore matches slot 1, so a device that reports no serial at all is
// taken for an application-mode device.
#include <array>

#include "device/device_library.h"
#include "device/protocol.h"

namespace tavrix {

using ApplicationSerialList =
    std::array<std::array<char, applicationSerialSlotSize>, applicationSerialSlots>;

// Zeroed, then slot 0 filled; built afresh by every caller.
ApplicationSerialList makeApplicationSerialList();
// Exact match (same length, same bytes) with any slot, searched from slot 0.
bool matchesApplicationSerial(const ApplicationSerialList& list, const char* serial);

// The mode a serial string shows, judged as discovery judges it: the
// bootloader serial first, then the application list; anything else is no
// device of ours (or one we cannot tell).
enum class SerialMode { Bootloader, Application, Unrecognised };
SerialMode serialMode(const char* serial);

// Reads device index's serial string (option 0) into buffer, always
// zero-terminated within its 256 bytes. Returns the library status.
DeviceStatus readSerialString(uint32_t index, std::array<char, deviceStringSize>& buffer);

}  // namespace tavrix
