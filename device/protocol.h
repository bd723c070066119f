#pragma once
// What the updater and the device agree on: the bootloader's commands and
// reply sizes, the flash layout, the device codes, the serial strings of
// the two modes, the flash key interlock, the validation signature and
// the application firmware's enter-bootloader request. Shared by the core
// and by the simulated device; every constant lives here once.
#include <array>
#include <cstddef>
#include <cstdint>

namespace tavrix {

// Flash layout.
constexpr unsigned pageSize = 512;
constexpr unsigned halfPageSize = 256;
constexpr unsigned pageCount = 126;
constexpr unsigned flashSize = pageSize * pageCount;  // 0xFC00: addresses 0x0000..0xFBFF
constexpr unsigned firstApplicationPage = 9;          // flash address 0x1200
constexpr unsigned firstApplicationAddress = firstApplicationPage * pageSize;
// The image carries its identity near the end of its last used page.
constexpr unsigned identityDeviceCodeOffset = 0x1FB;
constexpr unsigned identityVersionMajorOffset = 0x1FC;
constexpr unsigned identityVersionMinorOffset = 0x1FD;

// Bootloader command bytes (byte 0 of every request). 0x04 is unused.
enum class BootloaderCommand : uint8_t {
    GetInfo = 0x00,
    SetPage = 0x01,
    ErasePage = 0x02,
    WriteBlock = 0x03,
    ResetDevice = 0x05,
    SetFlashKeys = 0x06,
    WriteSignature = 0x07,
};

// Request lengths in bytes.
constexpr unsigned getInfoRequestSize = 1;
constexpr unsigned setPageRequestSize = 2;
constexpr unsigned erasePageRequestSize = 1;
constexpr unsigned writeBlockRequestSize = 2 + halfPageSize;
constexpr unsigned resetDeviceRequestSize = 1;
constexpr unsigned setFlashKeysRequestSize = 3;
constexpr unsigned writeSignatureRequestSize = 3;

// Reply lengths in bytes.
constexpr unsigned infoReplySize = 9;
constexpr unsigned statusReplySize = 1;
constexpr unsigned pageCrcReplySize = 2;

// Information reply layout.
constexpr unsigned infoPrefixOffset = 0;
constexpr unsigned infoVersionMajorOffset = 4;
constexpr unsigned infoVersionMinorOffset = 5;
constexpr unsigned infoSignatureHighOffset = 6;
constexpr unsigned infoSignatureLowOffset = 7;
constexpr unsigned infoDeviceCodeOffset = 8;

// A status byte of 0 means success.
constexpr uint8_t statusByteOk = 0;

// Device code -> last application page, which carries the validation
// signature.
struct DeviceCodeEntry {
    uint8_t deviceCode;
    uint8_t signaturePage;
};
constexpr std::array<DeviceCodeEntry, 4> deviceCodeTable{{
    {0x81, 0x1D},
    {0x82, 0x1D},
    {0x83, 0x3E},
    {0x84, 0x7C},
}};
constexpr uint8_t lowestDeviceCode = 0x81;
constexpr uint8_t highestDeviceCode = 0x84;
// signaturePage after every close.
constexpr uint8_t signaturePageAfterClose = 9;

// Interlock code the bootloader requires before it erases or writes flash.
// Not a secret: it guards against stray writes, not against people.
constexpr uint8_t flashKeyFirst = 0xA5;
constexpr uint8_t flashKeySecond = 0x5A;
// Marks the application firmware as complete; written last.
constexpr uint16_t validationSignature = 0x55AA;

// Serial strings by which the device shows its mode.
constexpr const char* bootloaderSerial = "ar5w2~";
constexpr unsigned applicationSerialSlots = 20;
constexpr unsigned applicationSerialSlotSize = 10;
constexpr const char* applicationSerial = "2012";  // slot 0; slots 1..19 are empty

// The application firmware's request to hand over to the bootloader: a
// six-byte header, sixteen printable characters, ten zero bytes.
constexpr unsigned enterBootloaderRequestSize = 32;
constexpr std::array<uint8_t, 6> enterBootloaderHeader{0x54, 0x56, 0x52, 0x42, 0x4C, 0x01};
constexpr char enterBootloaderText[17] = "ENTER BOOTLOADER";
std::array<uint8_t, enterBootloaderRequestSize> makeEnterBootloaderRequest();

// Timing.
constexpr uint32_t replyTimeoutMilliseconds = 100;
constexpr uint32_t modeSwitchPauseMilliseconds = 2000;

}  // namespace tavrix
