#pragma once
// The record every step of one update works on. The run owns exactly one;
// steps receive it by reference for one call.
#include <array>
#include <cstdint>
#include <string>

#include "device/device_library.h"
#include "device/protocol.h"

namespace tavrix {

// What the bootloader reports about the device (its information reply).
struct DeviceInfo {
    std::array<uint8_t, 4> prefix{};
    uint8_t appVersionMajor = 0;
    uint8_t appVersionMinor = 0;
    int32_t signature = 0;  // 16-bit value
    uint8_t deviceCode = 0;
};

// Device flash 0x0000..0xFBFF; byte i holds flash address i.
using FlashImage = std::array<uint8_t, flashSize>;
// Flag p is 1 when the image holds data in page p.
using PageMap = std::array<uint8_t, pageCount>;

// Device code and version carried by the image's last used page.
struct ImageIdentity {
    uint8_t deviceCode = 0;
    uint8_t versionMajor = 0;
    uint8_t versionMinor = 0;
};

// Which step of programming failed, for a host that names it by a code.
enum class ProgrammingFault {
    None,
    FlashKeys,           // setting the flash keys
    SignatureErase,      // erasing the validation signature's page
    PageWrite,           // writing a page
    PageCrc,             // a written page's CRC differs from the image's
    SignatureWrite,      // writing the validation signature
    SignatureMismatch,   // the signature read back is not the one written
    FlashKeysClear,      // clearing the flash keys
};

struct UpdateJob {
    DeviceHandle deviceHandle = noDevice;
    uint32_t deviceCount = 0;
    std::string selectedSerial;
    DeviceInfo info;
    std::string statusText;
    FlashImage flashImage{};
    PageMap pageMap{};
    uint8_t signaturePage = 0;
    ImageIdentity identity;
    // Set by discovery when a device of the family is there but the
    // platform may not open it (e.g. for lack of permission).
    bool deviceNotAccessible = false;
    // Set by programming before it first erases a page: from then on the
    // device's former firmware may no longer start.
    bool flashTouched = false;
    // Set by programming when a page's erase, write or CRC check failed.
    int faultPage = -1;
    // That page's place among the pages written, 1-based, as the progress
    // counts them; 0 when the failed page is not one of them (the
    // signature page's erase).
    unsigned faultPageNumber = 0;
    ProgrammingFault fault = ProgrammingFault::None;
};

// Every close leaves the job in this state, together.
void markClosed(UpdateJob& job);

}  // namespace tavrix
