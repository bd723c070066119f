#include "app/console/traffic_log.h"

#include <cstdio>

namespace tavrix {
namespace {

DeviceLibrary inner{};
std::function<void(const std::string&)> print;

DeviceStatus TAVRIX_DEVICE_API tracedRead(DeviceHandle handle, void* buffer, uint32_t count,
                                          uint32_t* done, void* completion) {
    const DeviceStatus status = inner.readBytes(handle, buffer, count, done, completion);
    if (status == statusOk)
        print("< " + hexBytes(buffer, count));
    else
        print("< (read of " + std::to_string(count) + " bytes failed, status " +
              std::to_string(status) + ")");
    return status;
}

DeviceStatus TAVRIX_DEVICE_API tracedWrite(DeviceHandle handle, const void* buffer, uint32_t count,
                                           uint32_t* done, void* completion) {
    print("> " + hexBytes(buffer, count));
    const DeviceStatus status = inner.writeBytes(handle, buffer, count, done, completion);
    if (status != statusOk) print("> (write failed, status " + std::to_string(status) + ")");
    return status;
}

}  // namespace

std::string hexBytes(const void* data, uint32_t count) {
    std::string text;
    const auto* bytes = static_cast<const unsigned char*>(data);
    for (uint32_t i = 0; bytes && i < count; ++i) {
        char digits[4];
        std::snprintf(digits, sizeof digits, i == 0 ? "%02X" : " %02X", bytes[i]);
        text += digits;
    }
    return text;
}

DeviceLibrary tracedDeviceLibrary(const DeviceLibrary& library,
                                  std::function<void(const std::string&)> printLine) {
    inner = library;
    print = std::move(printLine);
    DeviceLibrary traced = library;
    traced.readBytes = tracedRead;
    traced.writeBytes = tracedWrite;
    return traced;
}

}  // namespace tavrix
