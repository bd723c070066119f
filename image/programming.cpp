#include "image/programming.h"

#include <algorithm>

#include "device/bootloader_commands.h"
#include "device/crc16.h"
#include "device/services.h"

namespace tavrix {
namespace {

bool failWith(UpdateJob& job, ProgrammingFault fault, const char* message) {
    job.fault = fault;
    showWarning(message);
    return false;
}

// The pages the sequence writes: marked ones from the first application
// page up to the signature page (never beyond the flash).
unsigned lastPageToWrite(const UpdateJob& job) {
    return std::min<unsigned>(job.signaturePage, pageCount - 1);
}

unsigned countPagesToWrite(const UpdateJob& job) {
    unsigned count = 0;
    for (unsigned page = firstApplicationPage; page <= lastPageToWrite(job); ++page)
        if (job.pageMap[page] != 0) ++count;
    return count;
}

// A reply read in full always carries a 16-bit signature, so this value
// still standing after the read shows that no reply replaced info.
constexpr int32_t noFreshSignature = -1;

// Reads the device information back after the signature was written. The
// value read when the device was opened predates the erase of the
// signature page, so only a fresh reply can confirm the signature.
bool signatureConfirmed(UpdateJob& job) {
    const DeviceInfo beforeRead = job.info;
    job.info.signature = noFreshSignature;
    // Not examined: a failure has shown its own box, and a reply with an
    // unsupported device code still carries a fresh signature.
    readDeviceInfo(job);
    if (job.info.signature == noFreshSignature) {
        job.info = beforeRead;
        return false;
    }
    return job.info.signature == validationSignature;
}

// Tells the host for the sequence's whole length that the flash is being
// rewritten.
struct WritingScope {
    WritingScope() { showWriting(true); }
    ~WritingScope() { showWriting(false); }
    WritingScope(const WritingScope&) = delete;
    WritingScope& operator=(const WritingScope&) = delete;
};

}  // namespace

uint16_t pageCrc(std::span<const uint8_t, pageSize> page) {
    return crc16Kermit(page.data(), page.size());
}

bool programDevice(UpdateJob& job) {
    const WritingScope writing;
    if (job.deviceHandle == noDevice || !SetFlashKeys(job, flashKeyFirst, flashKeySecond))
        return failWith(job, ProgrammingFault::FlashKeys, "Error setting Flash key codes");
    // The old signature goes first, so a device left half-programmed does
    // not start an incomplete application.
    job.flashTouched = true;
    if (!ErasePage(job, job.signaturePage)) {
        job.faultPage = job.signaturePage;
        return failWith(job, ProgrammingFault::SignatureErase,
                        "Error erasing Validation Signature page");
    }

    const unsigned total = countPagesToWrite(job);
    unsigned written = 0;
    for (unsigned page = firstApplicationPage; page <= lastPageToWrite(job); ++page) {
        if (job.pageMap[page] == 0) continue;
        showProgress(++written, total);
        // Stays 0 when the CRC reply misses its wait, so the page then fails
        // its comparison.
        uint32_t deviceCrc = 0;
        job.faultPage = static_cast<int>(page);  // cleared once the page is written and checked
        job.faultPageNumber = written;
        if (!WritePage(job, job.flashImage, static_cast<uint8_t>(page), deviceCrc))
            return failWith(job, ProgrammingFault::PageWrite, "Error Writing Page");
        const std::span<const uint8_t, pageSize> pageBytes(job.flashImage.data() + page * pageSize,
                                                           pageSize);
        if (pageCrc(pageBytes) != deviceCrc)
            return failWith(job, ProgrammingFault::PageCrc, "CRC Mismatch on Page ");
        job.faultPage = -1;
        job.faultPageNumber = 0;
    }

    showVerifying();
    if (!WriteSignature(job))
        return failWith(job, ProgrammingFault::SignatureWrite, "Error writing Validation Signature");
    if (!signatureConfirmed(job))
        return failWith(job, ProgrammingFault::SignatureMismatch, "Validation Signature Mismatch");

    if (job.deviceHandle == noDevice || !SetFlashKeys(job, 0, 0))
        return failWith(job, ProgrammingFault::FlashKeysClear, "Error clearing Flash key codes");
    return true;
}

}  // namespace tavrix
