#include "fuzz/scripted_library.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <string_view>

#include "device/crc16.h"
#include "device/protocol.h"
#include "fuzz/fuzz_targets.h"

namespace tavrix::fuzz {
namespace {

Script* script = nullptr;
uint32_t virtualMilliseconds = 0;
// The last page the updater sent in two blocks, for an answer that carries
// the right CRC.
std::array<uint8_t, pageSize> lastPage{};

constexpr DeviceStatus scriptedFailure = 1;

// Most calls succeed, so that the fuzzer gets deep into the commands.
DeviceStatus status() {
    if (script->exhausted()) return scriptedFailure;
    const uint8_t value = script->byte();
    return value >= 0xE0 ? value : statusOk;
}

bool sized(std::size_t size, unsigned expected) { return size == expected; }

// The updater sends only the protocol's requests, whatever the device said.
void checkRequest(const uint8_t* request, uint32_t size) {
    require(size > 0, "an empty request");
    const auto enter = makeEnterBootloaderRequest();
    if (size == enter.size() && std::equal(enter.begin(), enter.end(), request)) return;
    switch (static_cast<BootloaderCommand>(request[0])) {
        case BootloaderCommand::GetInfo:
            return require(sized(size, getInfoRequestSize), "GetInfo of the wrong length");
        case BootloaderCommand::SetPage:
            require(sized(size, setPageRequestSize), "SetPage of the wrong length");
            return require(request[1] < pageCount, "SetPage beyond the flash");
        case BootloaderCommand::ErasePage:
            return require(sized(size, erasePageRequestSize), "ErasePage of the wrong length");
        case BootloaderCommand::WriteBlock:
            require(sized(size, writeBlockRequestSize), "WriteBlock of the wrong length");
            return require(request[1] <= 1, "WriteBlock of a third half");
        case BootloaderCommand::ResetDevice:
            return require(sized(size, resetDeviceRequestSize), "ResetDevice of the wrong length");
        case BootloaderCommand::SetFlashKeys:
            require(sized(size, setFlashKeysRequestSize), "SetFlashKeys of the wrong length");
            return require((request[1] == flashKeyFirst && request[2] == flashKeySecond) ||
                               (request[1] == 0 && request[2] == 0),
                           "flash keys other than the key or zeros");
        case BootloaderCommand::WriteSignature:
            require(sized(size, writeSignatureRequestSize), "WriteSignature of the wrong length");
            return require(request[1] == (validationSignature & 0xFF) &&
                               request[2] == (validationSignature >> 8),
                           "a signature other than the validation signature");
    }
    require(false, "an unknown request");
}

DeviceStatus TAVRIX_DEVICE_API countDevices(uint32_t* count) {
    require(count != nullptr, "countDevices without a count");
    *count = script->byte() % 4;
    return status();
}

DeviceStatus TAVRIX_DEVICE_API getProductString(uint32_t, char* buffer256, uint32_t option) {
    require(buffer256 != nullptr, "getProductString without a buffer");
    require(option == serialStringOption || option == productStringOption,
            "getProductString with an unknown option");
    const DeviceStatus result = status();
    std::string_view text;
    switch (script->byte() % 4) {
        case 0: text = bootloaderSerial; break;
        case 1: text = applicationSerial; break;
        case 2: text = ""; break;
        case 3: text = "ar5w2"; break;
    }
    // The library writes a terminated text into the 256 bytes, as promised.
    std::memset(buffer256, 0, deviceStringSize);
    std::memcpy(buffer256, text.data(), text.size());
    return result;
}

DeviceStatus TAVRIX_DEVICE_API openByIndex(uint32_t, DeviceHandle* handle) {
    require(handle != nullptr, "openByIndex without a handle");
    const uint8_t value = script->byte();
    *handle = value == 0xFF ? noDevice : value;
    return status();
}

DeviceStatus TAVRIX_DEVICE_API closeHandle(DeviceHandle) { return status(); }

// The answer a well-behaved bootloader of device 0x84 with firmware 1.0
// gives: the fuzzer then only has to choose where to depart from it.
void wellBehavedReply(uint8_t* bytes, uint32_t count) {
    if (count == infoReplySize) {
        const uint8_t info[infoReplySize] = {'T', 'V', 'B', 'L', 1, 0,
                                             validationSignature >> 8, validationSignature & 0xFF,
                                             deviceCodeTable.back().deviceCode};
        std::copy_n(info, count, bytes);
    } else if (count == pageCrcReplySize) {
        const uint16_t crc = crc16Kermit(lastPage.data(), lastPage.size());
        bytes[0] = static_cast<uint8_t>(crc >> 8);
        bytes[1] = static_cast<uint8_t>(crc & 0xFF);
    } else {
        std::fill_n(bytes, count, statusByteOk);
    }
}

DeviceStatus TAVRIX_DEVICE_API readBytes(DeviceHandle, void* buffer, uint32_t count,
                                         uint32_t* done, void* completion) {
    require(completion == nullptr, "a read with a completion argument");
    require(count == infoReplySize || count == statusReplySize || count == pageCrcReplySize,
            "a read of a length no reply has");
    auto* bytes = static_cast<uint8_t*>(buffer);
    // Every byte of the buffer is written, so a short buffer shows at once.
    if (script->byte() < 0xC0)
        wellBehavedReply(bytes, count);
    else
        for (uint32_t i = 0; i < count; ++i) bytes[i] = script->byte();
    if (done) *done = count;
    return status();
}

DeviceStatus TAVRIX_DEVICE_API writeBytes(DeviceHandle, const void* buffer, uint32_t count,
                                          uint32_t* done, void* completion) {
    require(completion == nullptr, "a write with a completion argument");
    const auto* request = static_cast<const uint8_t*>(buffer);
    checkRequest(request, count);
    if (request[0] == static_cast<uint8_t>(BootloaderCommand::WriteBlock) &&
        count == writeBlockRequestSize)
        std::copy_n(request + 2, halfPageSize, lastPage.begin() + request[1] * halfPageSize);
    if (done) *done = count;
    return status();
}

DeviceStatus TAVRIX_DEVICE_API flushBuffers(DeviceHandle, uint32_t transmit, uint32_t receive) {
    require(transmit == 1 && receive == 1, "a flush without both flags");
    return status();
}

DeviceStatus TAVRIX_DEVICE_API checkReceiveQueue(DeviceHandle, uint32_t* queued,
                                                 uint32_t* queueStatus) {
    require(queued != nullptr && queueStatus != nullptr, "a queue check without its outputs");
    // Mostly a whole reply waiting; sometimes a part of one, or nothing.
    const uint8_t value = script->byte();
    *queued = value < 0xC0 ? infoReplySize : value % 16u;
    *queueStatus = 0;
    return status();
}

}  // namespace

void installScriptedServices(Script& s) {
    script = &s;
    lastPage.fill(0xFF);
    virtualMilliseconds = s.byte() % 2 ? 0xFFFFFF00u : 0;  // sometimes across the wrap
    resetServices();
    Services& services = tavrix::services();
    services.library = DeviceLibrary{countDevices, getProductString, openByIndex,  closeHandle,
                                     readBytes,    writeBytes,       flushBuffers, checkReceiveQueue};
    services.clock.tickCount = [] { return virtualMilliseconds++; };
    services.clock.sleepMilliseconds = [](uint32_t milliseconds) { virtualMilliseconds += milliseconds; };
    services.writeDiagnostic = [](std::string_view) {};
    services.userInterface.showWarning = [](const char*) {};
    services.userInterface.askQuestion = [](const char*, const char*) {
        switch (script->byte() % 3) {
            case 0: return Answer::Yes;
            case 1: return Answer::No;
            default: return Answer::NotShown;
        }
    };
    services.userInterface.paintStatusLine = [](int, const wchar_t*, int) {};
}

}  // namespace tavrix::fuzz
