#include "app/station/unit_row.h"

#include <algorithm>

#include <nlohmann/json.hpp>

#include "app/host/exit_statuses.h"
#include "app/host/value_text.h"

namespace tavrix {
namespace {

using Json = nlohmann::json;

std::string textField(const Json& report, const char* name) {
    const auto found = report.find(name);
    return found != report.end() && found->is_string() ? found->get<std::string>() : std::string();
}

unsigned numberField(const Json& report, const char* name) {
    const auto found = report.find(name);
    return found != report.end() && found->is_number_unsigned() ? found->get<unsigned>() : 0u;
}

int integerField(const Json& report, const char* name, int otherwise) {
    const auto found = report.find(name);
    return found != report.end() && found->is_number_integer() ? found->get<int>() : otherwise;
}

bool stateNamed(const std::string& name, UnitState& state) {
    for (const UnitState candidate :
         {UnitState::Waiting, UnitState::Switching, UnitState::Writing, UnitState::Verifying,
          UnitState::Done, UnitState::Failed, UnitState::Left}) {
        if (name == stateName(candidate)) {
            state = candidate;
            return true;
        }
    }
    return false;
}

}  // namespace

const char* stateName(UnitState state) {
    switch (state) {
        case UnitState::Waiting:
            return "waiting";
        case UnitState::Switching:
            return "switching";
        case UnitState::Writing:
            return "writing";
        case UnitState::Verifying:
            return "verifying";
        case UnitState::Done:
            return "done";
        case UnitState::Failed:
            return "failed";
        case UnitState::Left:
            return "left";
    }
    return "unknown";
}

bool applyUnitReport(UnitRow& row, const std::string& line) {
    // A unit's process is ours, but what it prints is still checked: a
    // stray line must not end the station.
    const Json report = Json::parse(line, nullptr, false);
    if (!report.is_object()) return false;
    if (const std::string warning = textField(report, "warning"); !warning.empty()) {
        row.lastWarning = warning;
        if (row.runFault.empty()) row.runFault = warning;
        return false;
    }
    if (const std::string why = textField(report, "inhibitor"); !why.empty()) {
        row.inhibitorUnavailable = why;
        return false;
    }
    // Shown with the next change: alone it would repeat the state.
    if (const std::string from = textField(report, "from"); !from.empty()) {
        row.fromVersion = from;
        return false;
    }
    UnitState state{};
    if (!stateNamed(textField(report, "state"), state)) return false;
    // A unit's end is its last word: a line that comes after it (a page
    // its run still got out as it was stopped) does not undo it.
    if (row.state == UnitState::Done || row.state == UnitState::Failed) return false;
    row.state = state;
    if (state == UnitState::Writing || state == UnitState::Verifying) row.runFault.clear();
    if (state == UnitState::Writing) {
        row.page = numberField(report, "page");
        row.pages = numberField(report, "pages");
    }
    if (state == UnitState::Done || state == UnitState::Failed) {
        // The run's own facts for the record.
        row.reasonCode = textField(report, "reason_code");
        row.deviceCode = integerField(report, "device_code", row.deviceCode);
        row.endPage = integerField(report, "end_page", row.endPage);
    }
    if (state == UnitState::Failed) {
        row.reason = textField(report, "reason");
        if (const auto signal = report.find("signal");
            signal != report.end() && signal->is_number_integer())
            row.stopSignal = signal->get<int>();
    }
    return true;
}

void failUnfinishedRow(UnitRow& row, const std::string& how, int signal) {
    row.state = UnitState::Failed;
    row.reason = row.lastWarning.empty() ? how : row.lastWarning + "; " + how;
    row.stopSignal = signal;
}

void markUnitLeft(UnitRow& row) {
    row.unitLeft = true;
    std::string reason = "the unit left the bus";
    if (row.page > 0 && row.pages > 0) reason += " at " + pageOfText(row.page, row.pages);
    const std::string& fault = row.runFault.empty() ? row.lastWarning : row.runFault;
    if (!fault.empty()) reason += ": " + fault;
    row.reason = reason;
}

void decideNextStep(UnitRow& row) {
    row.nextStep = NextStep::None;
    if (row.state == UnitState::Done) row.nextStep = NextStep::TakeOff;
    if (row.state != UnitState::Failed) return;
    if (row.port.empty())
        row.nextStep = NextStep::TakeOff;
    else if (!row.unitLeft && row.stopSignal == 0)
        row.nextStep = NextStep::Replug;
}

}  // namespace tavrix

namespace tavrix {

int stationExitStatus(const std::vector<UnitRow>& outcomes, int passedOnSignal) {
    const auto any = [&outcomes](auto holds) {
        return std::any_of(outcomes.begin(), outcomes.end(), holds);
    };
    if (passedOnSignal != 0 && any([](const UnitRow& row) { return row.stopSignal != 0; }))
        return 128 + passedOnSignal;
    if (any([](const UnitRow& row) { return row.noPermission; })) return exitDeviceNotAccessible;
    if (any([](const UnitRow& row) { return row.state != UnitState::Done; })) return exitNotUpdated;
    if (any([](const UnitRow& row) { return !row.recordNote.empty(); })) return exitNotOnRecord;
    return exitUpdated;
}

}  // namespace tavrix
