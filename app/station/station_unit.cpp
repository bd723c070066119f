#include "app/station/station_unit.h"

#include <cstdio>
#include <mutex>
#include <string>

#include <nlohmann/json.hpp>

#include "app/console/console_host.h"
#include "app/console/console_signals.h"
#include "app/console/device_listing.h"
#include "app/console/outcome_line.h"
#include "app/console/stream_writing.h"
#include "app/run/update_run.h"
#include "app/session/shutdown_inhibitor.h"
#include "device/services.h"

namespace tavrix {
namespace {

using Json = nlohmann::json;

// A restarted unit shows up again within a few seconds; past this it is
// taken as gone, and the station sees it leave.
constexpr uint32_t comebackLimitMilliseconds = 15000;
constexpr uint32_t comebackPollMilliseconds = 200;

std::mutex reportMutex;
bool answerEveryQuestionYes = false;
// Guarded by reportMutex.
std::string firstWarning;
std::string questionStake;

void report(const Json& change) {
    const std::string line =
        change.dump(-1, ' ', false, Json::error_handler_t::replace) + "\n";
    std::lock_guard<std::mutex> guard(reportMutex);
    // The station may be gone; the update goes on regardless.
    writeOrDrop(stdout, line);
}

void installReportingInterface() {
    UserInterface& ui = services().userInterface;
    ui = UserInterface{};
    ui.showWarning = [](const char* text) {
        {
            std::lock_guard<std::mutex> guard(reportMutex);
            if (firstWarning.empty()) firstWarning = text;
        }
        report({{"warning", text}});
    };
    ui.explainVersions = [](uint8_t deviceMajor, uint8_t deviceMinor, uint8_t imageMajor,
                            uint8_t imageMinor) {
        std::lock_guard<std::mutex> guard(reportMutex);
        questionStake =
            questionStakeText("the image", deviceMajor, deviceMinor, imageMajor, imageMinor);
    };
    // Nobody stands at a station to answer: --yes answers Yes, else No.
    ui.askQuestion = [](const char* text, const char*) {
        std::lock_guard<std::mutex> guard(reportMutex);
        if (firstWarning.empty())
            firstWarning = (questionStake.empty() ? std::string(text) : questionStake) +
                           (answerEveryQuestionYes ? " (answered Yes)"
                                                   : " (answered No; --yes answers Yes)");
        return answerEveryQuestionYes ? Answer::Yes : Answer::No;
    };
    ui.showProgress = [](unsigned done, unsigned total) {
        report({{"state", "writing"}, {"page", done}, {"pages", total}});
    };
    ui.showDeviceVersion = [](uint8_t major, uint8_t minor) {
        report({{"from", versionText(major, minor)}});
    };
    ui.showVerifying = [] { report({{"state", "verifying"}}); };
    services().writeDiagnostic = nullptr;
}

// The restarted unit is back once the listing shows it at its port again.
void waitForComeback() {
    const uint32_t start = tickCount();
    while (tickCount() - start < comebackLimitMilliseconds) {
        sleepMilliseconds(comebackPollMilliseconds);
        if (unitTaken(takeDeviceListing())) return;
    }
}

std::string failureReason(RunOutcome outcome, const RunReport& runReport) {
    std::string cause;
    {
        std::lock_guard<std::mutex> guard(reportMutex);
        cause = firstWarning;
    }
    std::string state;
    switch (outcome) {
        case RunOutcome::NoDevice:
            state = "no device found at this port";
            break;
        case RunOutcome::NotAccessible:
            state = "this user may not open the device";
            break;
        case RunOutcome::None:
            state = "the update could not be started";
            break;
        case RunOutcome::Updated:
        case RunOutcome::NotUpdated: {
            const DeviceLeftAs left = deviceLeftAs(runReport);
            state = (left.nothingWritten ? "nothing written: " : "") + left.state;
            break;
        }
    }
    while (!cause.empty() && cause.back() == ' ') cause.pop_back();
    return cause.empty() ? state : cause + ": " + state;
}

}  // namespace

int runStationUnit(bool answerYes) {
    answerEveryQuestionYes = answerYes;
    installReportingInterface();
    guardConsoleRunAgainstSignals();
    // As for a single run: logging off or shutting down must not cut the
    // writing short.
    inhibitShutdownWhileWriting(services().userInterface, nullptr);
    report({{"state", "switching"}});
    if (!startUpdateRun()) {
        report({{"state", "failed"}, {"reason", failureReason(RunOutcome::None, {})}});
        return exitNotUpdated;
    }
    waitUntilNoRunActive();
    const RunOutcome outcome = lastRunOutcome();
    if (outcome == RunOutcome::Updated) {
        waitForComeback();
        report({{"state", "done"}});
        return exitUpdated;
    }
    report({{"state", "failed"}, {"reason", failureReason(outcome, lastRunReport())}});
    switch (outcome) {
        case RunOutcome::NoDevice:
            return exitNoDevice;
        case RunOutcome::NotAccessible:
            return exitDeviceNotAccessible;
        default:
            return exitNotUpdated;
    }
}

}  // namespace tavrix
