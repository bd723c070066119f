#include "app/run/update_run.h"

#include <condition_variable>
#include <memory>
#include <mutex>
#include <utility>

#include "app/run/status_lines.h"
#include "device/bootloader_commands.h"
#include "device/device_discovery.h"
#include "device/device_lock.h"
#include "device/device_open.h"
#include "device/process_flags.h"
#include "device/services.h"
#include "image/image_check.h"
#include "image/version_policy.h"
#include "platform/platform.h"

namespace tavrix {
namespace {

// The lock, both flags and the job belong to one run at a time. The lock
// and its condition are never destroyed: a host may end the process the
// moment it wakes, while the run's thread is still letting go of the lock.
std::mutex& runMutex = *new std::mutex;
std::condition_variable& runEnded = *new std::condition_variable;
bool runActive = false;
RunOutcome outcome = RunOutcome::None;
RunNotices notices;
// Written by the run's thread only, read once no run is active.
RunReport report;

bool claimRun(RunNotices runNotices = {}) {
    std::lock_guard<std::mutex> guard(runMutex);
    if (runActive) return false;
    runActive = true;
    notices = std::move(runNotices);
    if (notices.started) notices.started();
    return true;
}

void releaseRun(RunOutcome result) {
    std::lock_guard<std::mutex> guard(runMutex);
    runActive = false;
    outcome = result;
    if (notices.ended) notices.ended();
    // Dropped here, still under the lock: once a waiting host wakes, the
    // run's thread holds nothing of the host's.
    notices = {};
    // Notified under the lock: a host that was waiting may end the process
    // as soon as it wakes, and the run's thread must be done with runEnded.
    runEnded.notify_all();
}

void paint(const StatusLine& line) { paintStatusLine(line.y, line.text, line.count); }

constexpr uint32_t resultNoDevice = 1;
constexpr uint32_t resultNotAccessible = 2;

RunOutcome runOutcome(uint32_t result) {
    if (result == resultNoDevice) return RunOutcome::NoDevice;
    if (result == resultNotAccessible) return RunOutcome::NotAccessible;
    return proceedFlag == 1 ? RunOutcome::Updated : RunOutcome::NotUpdated;
}

void runOnThread(void*) { releaseRun(runOutcome(UpdateWorker(nullptr))); }

}  // namespace

uint32_t UpdateWorker(void*) {
    // The job holds a whole flash image: keep it off the thread's stack.
    auto job = std::make_unique<UpdateJob>();
    initialiseDeviceLock();
    report = RunReport{};

    if (!discoverDevice(*job)) {
        destroyDeviceLock();
        // Discovery has shown its own message; nothing is painted.
        return job->deviceNotAccessible ? resultNotAccessible : resultNoDevice;
    }

    // A device told to enter its bootloader needs this long to come back.
    sleepMilliseconds(modeSwitchPauseMilliseconds);
    paint(updatingLine);
    paint(doNotTurnOffLine);

    report.startedInApplication = proceedFlag != 1;
    discoverDevice(*job);
    report.bootloaderFound = proceedFlag == 1;
    // Each step runs only while every step before it let the run go on.
    if (proceedFlag == 1) {
        openDevice(*job);
        report.deviceInfoRead = job->deviceHandle != noDevice;
        report.deviceVersionMajor = job->info.appVersionMajor;
        report.deviceVersionMinor = job->info.appVersionMinor;
        report.deviceCode = job->info.deviceCode;
        if (report.deviceInfoRead)
            showDeviceVersion(report.deviceVersionMajor, report.deviceVersionMinor);
    }
    if (proceedFlag == 1) {
        checkImage(*job);
        report.imageAccepted = proceedFlag == 1;
        report.image = job->identity;
        for (const uint8_t used : job->pageMap) report.imagePages += used != 0 ? 1u : 0u;
    }
    if (proceedFlag == 1) applyVersionPolicy(*job);
    report.flashTouched = job->flashTouched;
    report.faultPage = job->faultPage;
    report.faultPageNumber = job->faultPageNumber;
    report.fault = job->fault;
    if (proceedFlag == 1) ResetDevice(*job);
    closeDevice(*job);
    destroyDeviceLock();

    paint(proceedFlag == 1 ? updateOkLine : notUpdatedLine);
    paint(powerCycleLine);
    return proceedFlag != 1 && job->deviceNotAccessible ? resultNotAccessible : 0;
}

bool startUpdateRun(RunNotices runNotices) {
    if (!claimRun(std::move(runNotices))) return false;
    if (!platform::startDetachedThread(runOnThread, nullptr)) {
        releaseRun(RunOutcome::None);
        return false;
    }
    return true;
}

bool isRunActive() {
    std::lock_guard<std::mutex> guard(runMutex);
    return runActive;
}

void waitUntilNoRunActive() {
    std::unique_lock<std::mutex> guard(runMutex);
    runEnded.wait(guard, [] { return !runActive; });
}

RunOutcome lastRunOutcome() {
    std::lock_guard<std::mutex> guard(runMutex);
    return outcome;
}

RunReport lastRunReport() {
    std::lock_guard<std::mutex> guard(runMutex);
    return report;
}

// Unlocked: called on the run's own thread, under the lock, after the run
// wrote both.
RunOutcome endingRunOutcome() { return outcome; }
RunReport endingRunReport() { return report; }

bool runUpdateHere(RunOutcome& result) {
    if (!claimRun()) return false;
    result = runOutcome(UpdateWorker(nullptr));
    releaseRun(result);
    return true;
}

}  // namespace tavrix
