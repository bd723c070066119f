#include "backends/libusb/string_descriptor.h"

#include "backends/libusb/blocking_transfer.h"

namespace tavrix {
namespace {

constexpr uint8_t stringDescriptorType = 0x03;
constexpr uint16_t englishUnitedStates = 0x0409;
// A descriptor's length is one byte.
constexpr int maxDescriptorSize = 255;

bool isHighSurrogate(uint16_t unit) { return unit >= 0xD800 && unit <= 0xDBFF; }
bool isLowSurrogate(uint16_t unit) { return unit >= 0xDC00 && unit <= 0xDFFF; }

// String descriptor 0 lists the language ids the device offers.
uint16_t firstLanguage(libusb_device_handle* handle) {
    uint8_t languages[maxDescriptorSize];
    int size = getDescriptor(handle, LIBUSB_DT_STRING, 0, 0, languages, sizeof languages);
    if (size < 4 || languages[1] != stringDescriptorType) return englishUnitedStates;
    return static_cast<uint16_t>(languages[2] | languages[3] << 8);
}

}  // namespace

bool decodeStringDescriptor(const uint8_t* descriptor, std::size_t size, char* text,
                            std::size_t capacity) {
    if (capacity == 0) return false;
    text[0] = '\0';
    if (size < 2 || descriptor[1] != stringDescriptorType) return false;
    // The length byte counts the header; a device may send fewer bytes.
    std::size_t end = descriptor[0] < size ? descriptor[0] : size;
    std::size_t length = 0;
    for (std::size_t at = 2; at + 1 < end && length + 1 < capacity; at += 2) {
        auto unit = static_cast<uint16_t>(descriptor[at] | descriptor[at + 1] << 8);
        if (isHighSurrogate(unit) && at + 3 < end) {
            auto next = static_cast<uint16_t>(descriptor[at + 2] | descriptor[at + 3] << 8);
            if (isLowSurrogate(next)) at += 2;  // one character, one '?'
        }
        text[length++] = unit <= 0xFF ? static_cast<char>(unit) : '?';
    }
    text[length] = '\0';
    return true;
}

int readDeviceString(libusb_device_handle* handle, uint8_t index, char* text, std::size_t capacity) {
    if (capacity == 0) return LIBUSB_ERROR_INVALID_PARAM;
    text[0] = '\0';
    if (index == 0) return LIBUSB_SUCCESS;
    uint8_t descriptor[maxDescriptorSize];
    int size = getDescriptor(handle, LIBUSB_DT_STRING, index, firstLanguage(handle), descriptor,
                             sizeof descriptor);
    if (size < 0) return size;
    if (!decodeStringDescriptor(descriptor, static_cast<std::size_t>(size), text, capacity))
        return LIBUSB_ERROR_IO;
    return LIBUSB_SUCCESS;
}

}  // namespace tavrix
