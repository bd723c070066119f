// Steps chosen by the input, on one job, against a device whose every
// answer comes from the input: the bootloader commands, the device
// information, open and close, discovery, the programming sequence and
// whole runs. Besides the sanitizers and the request checks of the scripted
// library, the job must stay consistent after each step.
#include <memory>

#include "app/run/update_run.h"
#include "device/bootloader_commands.h"
#include "device/device_discovery.h"
#include "device/device_lock.h"
#include "device/device_open.h"
#include "device/process_flags.h"
#include "fuzz/fuzz_targets.h"
#include "fuzz/scripted_library.h"
#include "image/programming.h"

namespace tavrix::fuzz {
namespace {

constexpr unsigned maximumSteps = 48;

bool knownSignaturePage(uint8_t page) {
    for (const DeviceCodeEntry& entry : deviceCodeTable)
        if (entry.signaturePage == page) return true;
    return false;
}

// A small image: a few marked pages below the signature page, and the
// signature page itself when the script says so.
void prepareImage(UpdateJob& job, Script& script) {
    job.signaturePage = deviceCodeTable[script.byte() % deviceCodeTable.size()].signaturePage;
    const uint8_t marks = script.byte();
    for (unsigned bit = 0; bit < 4; ++bit)
        job.pageMap[firstApplicationPage + bit] = (marks >> bit) & 1;
    job.pageMap[job.signaturePage] = (marks >> 4) & 1;
    job.flashImage.fill(static_cast<uint8_t>(marks));
}

void step(UpdateJob& job, Script& script) {
    const uint8_t choice = script.byte();
    const auto page = [&] { return static_cast<uint8_t>(script.byte() % pageCount); };
    switch (choice % 14) {
        case 0: discoverDevice(job); break;
        case 1: openDevice(job); break;
        case 2: {
            const uint8_t before = job.signaturePage;
            if (readDeviceInfo(job))
                require(knownSignaturePage(job.signaturePage), "an unknown signature page");
            else if (job.deviceHandle == noDevice)
                require(job.signaturePage == before, "signaturePage changed without a device");
            break;
        }
        case 3: {
            DeviceInfo info;
            GetInfo(job, info);
            require(info.signature >= 0 && info.signature <= 0xFFFF, "a signature beyond 16 bits");
            break;
        }
        case 4: SetPage(job, page()); break;
        case 5: ErasePage(job, page()); break;
        case 6: {
            uint32_t crc = 0x12345678;
            WritePage(job, job.flashImage, page(), crc);
            require(crc == 0x12345678 || crc <= 0xFFFF, "a page CRC beyond 16 bits");
            break;
        }
        case 7:
            if (script.byte() % 2)
                SetFlashKeys(job, flashKeyFirst, flashKeySecond);
            else
                SetFlashKeys(job, 0, 0);
            break;
        case 8: WriteSignature(job); break;
        case 9: ResetDevice(job); break;
        case 10:
            closeDevice(job);
            require(job.deviceHandle == noDevice, "a device still open after the close");
            break;
        case 11: programDevice(job); break;
        case 12: {
            // The run makes its own lock and its own job.
            destroyDeviceLock();
            RunOutcome outcome = RunOutcome::None;
            require(runUpdateHere(outcome), "a run refused while none was active");
            require(!deviceLockExists(), "deviceLock left after a run");
            initialiseDeviceLock();
            break;
        }
        case 13: {
            // A handle from anywhere, the no-device value included.
            const uint8_t value = script.byte();
            job.deviceHandle = value == 0xFF ? noDevice : value;
            break;
        }
    }
}

}  // namespace

int replyTarget(const uint8_t* data, std::size_t size) {
    Script script(data, size);
    installScriptedServices(script);
    proceedFlag = 0;
    applicationModeFlag = 0;
    auto job = std::make_unique<UpdateJob>();
    prepareImage(*job, script);
    initialiseDeviceLock();
    for (unsigned i = 0; i < maximumSteps && !script.exhausted(); ++i) step(*job, script);
    destroyDeviceLock();
    resetServices();
    return 0;
}

}  // namespace tavrix::fuzz
