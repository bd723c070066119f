#include "app/station/station_unit.h"

#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string>

#include "app/host/exit_statuses.h"
#include "app/host/outcome_line.h"
#include "app/host/program_messages.h"
#include "app/host/run_host_state.h"
#include "app/host/value_text.h"
#include "app/record/reason_code.h"
#include "app/run/update_run.h"
#include "app/session/shutdown_inhibitor.h"
#include "app/station/unit_report_channel.h"
#include "app/station/unit_signals.h"
#include "device/services.h"

namespace tavrix {
namespace {

using Json = nlohmann::json;

// Everything the unit keeps between the run's callbacks, in one place.
struct UnitState {
    RunHostState host;  // its lock keeps each report whole
    // The fault that ended the run: the first one shown since the run last
    // moved on (a page written, the verifying begun). What it got past does
    // not count, nor what it shows after, closing the device.
    std::string runFault;
    bool verifying = false;
    bool faultSinceVerifying = false;
    bool doneReported = false;
    // Set with the unit's end (done, failed, stopped): a run that a stop cut
    // short may still get a page out before the process ends, and that must
    // not follow the end.
    bool endReported = false;
};
UnitState unit;

// Under unit.host.mutex.
void reportLocked(const Json& change, bool droppable = false) {
    writeUnitReport(change.dump(-1, ' ', false, Json::error_handler_t::replace) + "\n", droppable);
}

void report(const Json& change) {
    std::lock_guard<std::mutex> guard(unit.host.mutex);
    reportLocked(change);
}

// The window's warnings may end in a space ("CRC Mismatch on Page ").
std::string trimmedWarning(std::string text) {
    while (!text.empty() && text.back() == ' ') text.pop_back();
    return text;
}

void installReportingInterface() {
    UserInterface& ui = services().userInterface;
    ui = UserInterface{};
    ui.showWarning = [](const char* text) {
        std::lock_guard<std::mutex> guard(unit.host.mutex);
        const std::string fault = trimmedWarning(text);
        if (unit.runFault.empty()) unit.runFault = fault;
        if (unit.verifying) unit.faultSinceVerifying = true;
        reportLocked({{"warning", fault}}, true);
    };
    unit.host.imageName = "the image";
    keepQuestionStakes(unit.host, ui);
    // Nobody stands at a station to answer: --yes answers Yes, else No. A
    // No ends the run, and so is its reason; a Yes is no fault.
    ui.askQuestion = [](const char* text, const char*) {
        std::lock_guard<std::mutex> guard(unit.host.mutex);
        std::string stake = takeQuestionStake(unit.host);
        if (stake.empty()) stake = text;
        if (unit.host.answerYes) {
            reportLocked({{"note", stake + " (answered Yes)"}});
            return Answer::Yes;
        }
        if (unit.runFault.empty()) unit.runFault = stake + " (answered No; --yes answers Yes)";
        return Answer::No;
    };
    ui.showProgress = [](unsigned done, unsigned total) {
        std::lock_guard<std::mutex> guard(unit.host.mutex);
        unit.host.pagesWritten = done;
        unit.host.pagesInAll = total;
        unit.runFault.clear();
        if (!unit.endReported)
            reportLocked({{"state", "writing"}, {"page", done}, {"pages", total}}, true);
    };
    ui.showDeviceVersion = [](uint8_t major, uint8_t minor) {
        report({{"from", versionText(major, minor)}});
    };
    ui.showVerifying = [] {
        std::lock_guard<std::mutex> guard(unit.host.mutex);
        unit.verifying = true;
        unit.runFault.clear();
        if (!unit.endReported) reportLocked({{"state", "verifying"}});
    };
    services().writeDiagnostic = nullptr;
}

// Updated the moment the writing ends with its signature verified: what
// follows (the restart, the unit's way back) cannot undo that.
void reportDoneAtTheEndOfTheWriting() {
    UserInterface& ui = services().userInterface;
    // Said before the signal guard hears that the writing ended, so that a
    // stop right then cannot come first.
    ui.showWriting = [earlier = std::move(ui.showWriting)](bool writing) {
        if (!writing) {
            std::lock_guard<std::mutex> guard(unit.host.mutex);
            if (unit.verifying && !unit.faultSinceVerifying && !unit.doneReported) {
                unit.doneReported = true;
                unit.endReported = true;
                // Read on the run's own thread, which writes the report.
                const RunReport runReport = lastRunReport();
                reportLocked({{"state", "done"},
                              {"device_code", runReport.deviceInfoRead
                                                  ? Json(runReport.deviceCode)
                                                  : Json(nullptr)}});
            }
        }
        if (earlier) earlier(writing);
    };
}

std::string failureReason(RunOutcome outcome, const RunReport& runReport) {
    std::string cause;
    {
        std::lock_guard<std::mutex> guard(unit.host.mutex);
        cause = unit.runFault;
    }
    // The page as the progress counted it, from the run's own report.
    if (!cause.empty() && runReport.faultPageNumber > 0)
        cause += " (" + pageOfText(runReport.faultPageNumber, runReport.imagePages) + ")";
    std::string state;
    switch (outcome) {
        case RunOutcome::NoDevice:
            state = "no device found at this port";
            break;
        case RunOutcome::NotAccessible:
            state = "no permission to open the unit";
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
    return cause.empty() ? state : cause + ": " + state;
}

void reportEnd(const Json& change) {
    std::lock_guard<std::mutex> guard(unit.host.mutex);
    if (unit.endReported) return;
    unit.endReported = true;
    reportLocked(change);
}

// A stop that ends the unit is its outcome, unless it was updated already.
void reportStop(int number, bool inWriting) {
    std::lock_guard<std::mutex> guard(unit.host.mutex);
    if (unit.endReported) return;
    unit.endReported = true;
    std::string reason = "stopped by " + stopSignalName(number);
    if (inWriting)
        reason += unit.host.pagesWritten > 0
                      ? " at " + pageOfText(unit.host.pagesWritten, unit.host.pagesInAll) +
                            ": the unit waits in its bootloader without complete "
                            "firmware"
                      : " in the writing: the unit waits in its bootloader";
    reportLocked({{"state", "failed"},
                  {"reason", reason},
                  {"signal", number},
                  {"reason_code", "stopped"}});
}

}  // namespace

int runStationUnit(bool answerYes) {
    if (!openUnitReportChannel()) {
        sayMessage(stderr,
                   "--station-unit is how a station runs each of its units; use --all or "
                   "--station");
        return exitUsage;
    }
    unit.host.answerYes = answerYes;
    installReportingInterface();
    UnitSignalHooks hooks;
    hooks.note = [](const std::string& text) { report({{"note", text}}); };
    hooks.stopping = reportStop;
    guardUnitAgainstSignals(std::move(hooks));
    reportDoneAtTheEndOfTheWriting();
    // As for a single run: logging off or shutting down must not cut the
    // writing short. Taken before the unit is switched; the station says
    // once when it cannot be had.
    inhibitShutdownForThisRun(services().userInterface, [](const std::string& why) {
        report({{"inhibitor", why}});
    });
    report({{"state", "switching"}});
    if (!startUpdateRun()) {
        reportEnd({{"state", "failed"}, {"reason", failureReason(RunOutcome::None, {})}});
        return exitNotUpdated;
    }
    waitUntilNoRunActive();
    const RunOutcome outcome = lastRunOutcome();
    const RunReport runReport = lastRunReport();
    // The run's facts the station's record keeps.
    Json end{{"device_code", runReport.deviceInfoRead ? Json(runReport.deviceCode) : Json(nullptr)},
             {"end_page", runReport.faultPageNumber > 0 ? Json(runReport.faultPageNumber)
                                                        : Json(nullptr)}};
    if (outcome == RunOutcome::Updated) {
        // The station watches the unit's way back: a port is taken again
        // only once it has been seen to leave.
        end["state"] = "done";
        reportEnd(end);
        return exitUpdated;
    }
    end["state"] = "failed";
    end["reason"] = failureReason(outcome, runReport);
    end["reason_code"] = reasonCode(UpdateEnd{outcome, runReport, false, 0});
    reportEnd(end);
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
