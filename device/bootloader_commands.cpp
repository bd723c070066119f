#include "device/bootloader_commands.h"

#include <array>
#include <cstdio>

#include "device/locked_calls.h"
#include "device/reply_wait.h"

namespace tavrix {
namespace {

constexpr uint8_t commandByte(BootloaderCommand command) { return static_cast<uint8_t>(command); }

// One request answered by one status byte: success when the byte is 0, or
// when the reply missed its wait.
bool statusTransaction(UpdateJob& job, const uint8_t* request, uint32_t size) {
    uint8_t status = 0xFF;
    switch (transact(job.deviceHandle, request, size, &status, statusReplySize)) {
        case TransactionResult::Failed:
            return false;
        case TransactionResult::NoReply:
            return true;
        case TransactionResult::Replied:
            return status == statusByteOk;
    }
    return false;
}

enum class HalfStep { Continue, NextHalf, Abort };

// Waits for `size` bytes of a WriteBlock reply and reads them.
//   QueueError -> result false, go on with the next half
//   TimedOut   -> go on with the next half
//   read fails -> abort
HalfStep awaitBlockPart(UpdateJob& job, uint8_t* reply, uint32_t size, bool& result) {
    switch (waitForReply(job.deviceHandle, size)) {
        case WaitOutcome::QueueError:
            result = false;
            return HalfStep::NextHalf;
        case WaitOutcome::TimedOut:
            return HalfStep::NextHalf;
        case WaitOutcome::Ready:
            break;
    }
    if (lockedReadBytes(job.deviceHandle, reply, size) != statusOk) return HalfStep::Abort;
    return HalfStep::Continue;
}

}  // namespace

void storeInfoReply(const uint8_t* reply, DeviceInfo& info) {
    for (unsigned i = 0; i < info.prefix.size(); ++i) info.prefix[i] = reply[infoPrefixOffset + i];
    info.appVersionMajor = reply[infoVersionMajorOffset];
    info.appVersionMinor = reply[infoVersionMinorOffset];
    info.signature = reply[infoSignatureHighOffset] * 256 + reply[infoSignatureLowOffset];
    info.deviceCode = reply[infoDeviceCodeOffset];
}

bool signaturePageFor(uint8_t deviceCode, uint8_t& page) {
    for (const DeviceCodeEntry& entry : deviceCodeTable) {
        if (entry.deviceCode == deviceCode) {
            page = entry.signaturePage;
            return true;
        }
    }
    return false;
}

bool GetInfo(UpdateJob& job, DeviceInfo& info) {
    if (job.deviceHandle == noDevice) {
        showWarning("Invalid Device Handle");
        return false;
    }
    const uint8_t request[getInfoRequestSize] = {commandByte(BootloaderCommand::GetInfo)};
    if (lockedWriteBytes(job.deviceHandle, request, sizeof request) != statusOk) {
        showWarning("Error Sending Code");
        return false;
    }
    switch (waitForReply(job.deviceHandle, infoReplySize)) {
        case WaitOutcome::QueueError:
            return false;
        case WaitOutcome::TimedOut:
            return true;  // info keeps what it held
        case WaitOutcome::Ready:
            break;
    }
    uint8_t reply[infoReplySize] = {};
    if (lockedReadBytes(job.deviceHandle, reply, sizeof reply) != statusOk) {
        showWarning("Error Reading Data");
        return false;
    }
    storeInfoReply(reply, info);
    return true;
}

bool SetPage(UpdateJob& job, uint8_t page) {
    if (job.deviceHandle == noDevice) return false;
    const uint8_t request[setPageRequestSize] = {commandByte(BootloaderCommand::SetPage), page};
    uint8_t status = 0xFF;
    // Unlike the other commands, a selection whose answer misses the wait
    // fails: if the device never took it, the erase and both blocks land in
    // the page selected before, and the page CRC, taken over the page the
    // device wrote, cannot tell.
    return transact(job.deviceHandle, request, sizeof request, &status, statusReplySize) ==
               TransactionResult::Replied &&
           status == statusByteOk;
}

bool ErasePage(UpdateJob& job, uint8_t page) {
    if (job.deviceHandle == noDevice) return false;
    if (!SetPage(job, page)) return false;
    const uint8_t request[erasePageRequestSize] = {commandByte(BootloaderCommand::ErasePage)};
    return statusTransaction(job, request, sizeof request);
}

bool WritePage(UpdateJob& job, const FlashImage& image, uint8_t page, uint32_t& crc) {
    // A page number travels as a byte, but the image ends at pageCount:
    // beyond it there is no data to send, and no page to erase.
    if (page >= pageCount) return false;
    if (!ErasePage(job, page)) return false;
    bool result = true;
    for (uint8_t half = 0; half < 2; ++half) {
        std::array<uint8_t, writeBlockRequestSize> request{};
        request[0] = commandByte(BootloaderCommand::WriteBlock);
        request[1] = half;
        const unsigned offset = page * pageSize + half * halfPageSize;
        for (unsigned i = 0; i < halfPageSize; ++i) request[2 + i] = image[offset + i];
        if (lockedWriteBytes(job.deviceHandle, request.data(), writeBlockRequestSize) != statusOk)
            return false;

        bool skipRestOfHalf = false;
        for (int statusIndex = 0; statusIndex < 2 && !skipRestOfHalf; ++statusIndex) {
            uint8_t status = 0xFF;
            switch (awaitBlockPart(job, &status, statusReplySize, result)) {
                case HalfStep::NextHalf:
                    skipRestOfHalf = true;
                    break;
                case HalfStep::Abort:
                    return false;
                case HalfStep::Continue:
                    if (status != statusByteOk) return false;
                    break;
            }
        }
        if (skipRestOfHalf || half == 0) continue;

        uint8_t crcBytes[pageCrcReplySize] = {};
        switch (awaitBlockPart(job, crcBytes, pageCrcReplySize, result)) {
            case HalfStep::NextHalf:
                break;  // CRC not delivered
            case HalfStep::Abort:
                return false;
            case HalfStep::Continue:
                crc = static_cast<uint32_t>(crcBytes[0] * 256 + crcBytes[1]);
                break;
        }
    }
    return result;
}

bool SetFlashKeys(UpdateJob& job, uint8_t key1, uint8_t key2) {
    const uint8_t request[setFlashKeysRequestSize] = {
        commandByte(BootloaderCommand::SetFlashKeys), key1, key2};
    return statusTransaction(job, request, sizeof request);
}

bool WriteSignature(UpdateJob& job) {
    if (job.deviceHandle == noDevice) return false;
    const uint8_t request[writeSignatureRequestSize] = {
        commandByte(BootloaderCommand::WriteSignature),
        static_cast<uint8_t>(validationSignature & 0xFF),  // low-order byte first
        static_cast<uint8_t>(validationSignature >> 8)};
    return statusTransaction(job, request, sizeof request);
}

void ResetDevice(UpdateJob& job) {
    if (job.deviceHandle == noDevice) {
        showWarning("Error Resetting Firmware");
        return;
    }
    const uint8_t request[resetDeviceRequestSize] = {commandByte(BootloaderCommand::ResetDevice)};
    // The device restarts at once; no reply is awaited.
    if (lockedWriteBytes(job.deviceHandle, request, sizeof request) != statusOk)
        showWarning("Error Resetting Firmware");
}

bool readDeviceInfo(UpdateJob& job) {
    if (job.deviceHandle == noDevice) return false;
    if (!GetInfo(job, job.info)) {
        showWarning("Error reading device bootloader version");
        return false;
    }
    char line[64];
    std::snprintf(line, sizeof line, "Application Version: %u.%u\n",
                  static_cast<unsigned>(job.info.appVersionMajor),
                  static_cast<unsigned>(job.info.appVersionMinor));
    writeDiagnostic(line);
    uint8_t page = 0;
    if (!signaturePageFor(job.info.deviceCode, page)) {
        showWarning(
            "This device has a version of the bootloader firmware that is incompatible with "
            "this bootloader software");
        return false;
    }
    job.signaturePage = page;
    return true;
}

}  // namespace tavrix
