#pragma once
// What a station knows of one unit: where it is, who it is, how far its
// update got and how it ended. The unit's own process reports its changes
// as JSON Lines; applyUnitReport folds one of them into the row.
#include <cstdint>
#include <string>
#include <vector>

namespace tavrix {

enum class UnitState { Waiting, Switching, Writing, Verifying, Done, Failed, Left };

// What the operator has to do about an ended unit before its port serves
// again (decideNextStep).
enum class NextStep { None, TakeOff, Replug };

struct UnitRow {
    std::string port;    // empty: the library tells no port paths
    std::string serial;  // as the listing read it, shown safely; empty: unknown
    UnitState state = UnitState::Waiting;
    unsigned page = 0;
    unsigned pages = 0;
    std::string fromVersion;  // empty: not read
    std::string toVersion;    // the image's
    std::string reason;       // in Failed: why, in one sentence
    std::string lastWarning;  // the last warning the run showed: the fault that ended it
    // The first warning since the run last moved on (a page written, the
    // verifying begun): the fault that ended a run, not what the run
    // showed as it closed the device after it.
    std::string runFault;
    // The unit was in its bootloader when the station found it.
    bool foundInBootloader = false;
    // In Failed: this user may not open the unit; nothing was started.
    bool noPermission = false;
    // In Failed: the stop signal that cut the unit short; 0 for none.
    int stopSignal = 0;
    // In Failed: a listing after the unit's run no longer found it at its
    // port; the reason says where the writing was when it left.
    bool unitLeft = false;
    // Set by decideNextStep at each change; every view shows it as it is.
    NextStep nextStep = NextStep::None;
    // Why the unit's run holds off no shutdown; empty when it does.
    std::string inhibitorUnavailable;
    // What the record keeps beside the row, as JSON Lines carry it.
    std::string station;
    std::string imageSha256;
    std::string recordId;  // empty: the unit has no row on record
    std::string reasonCode;  // at the end, when not updated
    int deviceCode = -1;     // as the unit's run read it; -1: not read
    int endPage = -1;        // the page where the run ended, as the progress counts; -1: none
    int64_t durationMs = -1;  // at the end; -1: not ended
    // "not on record: why" when the unit's row could not be written.
    std::string recordNote;
};

// "waiting", "switching", "writing", ... as JSON and the plain lines name it.
const char* stateName(UnitState state);

// Folds one line of the unit's report into row; true when the row changed
// in a way worth showing. A line that is not a report is ignored.
bool applyUnitReport(UnitRow& row, const std::string& line);

// The unit's process ended without saying how its update ended (it
// crashed, was killed, or stopped by a signal): the row fails with that,
// after the last fault the run showed. signal: the one that ended the
// process, 0 for none.
void failUnfinishedRow(UnitRow& row, const std::string& how, int signal = 0);

// A failed unit that a listing no longer finds: its reason becomes "the
// unit left the bus at page 30 of 67", with the fault the run showed (the
// write error) as the detail.
void markUnitLeft(UnitRow& row);

// What is left for the operator once the unit has ended:
// - updated: TakeOff (its port takes a unit again only once it has gone);
// - failed without port paths: TakeOff (the next unit waits until it has
//   left the bus);
// - failed at a port, still on the bus and not cut short by a stop:
//   Replug (its port takes it again only once it has been seen to leave;
//   plugged in again it is written anew);
// - failed and gone (unitLeft), stopped by a stop signal, or not ended:
//   None.
void decideNextStep(UnitRow& row);

}  // namespace tavrix

namespace tavrix {

// A station's exit status from its units' ends (each unit once, in any
// order): 128+N when the stop N the station passed on cut a unit short;
// else 4 when a unit could not be opened for want of permission; else 1
// when any unit was not updated; else 5 when a unit's row could not be put
// on record; else 0 (every unit taken was updated, or a watching station
// took none).
int stationExitStatus(const std::vector<UnitRow>& outcomes, int passedOnSignal);

}  // namespace tavrix
