#include "image/image_check.h"

#include "device/process_flags.h"
#include "device/services.h"
#include "image/hex_loader.h"
#include "image/image_identity.h"

namespace tavrix {
namespace {

// What erased flash reads as; every byte the image does not give keeps it.
constexpr uint8_t erasedFlashByte = 0xFF;

void reject(const char* message) {
    showWarning(message);
    proceedFlag = 0;
}

}  // namespace

void checkImage(UpdateJob& job) { checkImage(job, loadStoredImage); }

void checkImage(UpdateJob& job, const std::function<bool(UpdateJob&)>& load) {
    job.flashImage.fill(erasedFlashByte);
    job.pageMap.fill(0);
    if (!load(job)) return reject("input file not found");

    const uint8_t lastPage = lastUsedPage(job.pageMap);
    if (!isAcceptedLastPage(lastPage))
        return reject("The device specified by this hex file is not supported by this bootloader!");

    // Kept in the job even when a check below refuses the image.
    job.identity = readImageIdentity(job.flashImage, lastPage);
    if (!isKnownDeviceCode(job.identity.deviceCode))
        return reject(
            "The selected hex file has a device code that is not recognized by this bootloader "
            "software!");
    // The device match rests on the code alone, not on the last page.
    if (job.identity.deviceCode != job.info.deviceCode)
        return reject("The device code in the hex file does not match the selected device!");
}

}  // namespace tavrix
